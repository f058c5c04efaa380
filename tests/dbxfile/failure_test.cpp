// Writes that fail: the directory stays as it was before the change, no "temp.dbx" or journal
// is left, and the program says so in one error box. Each failure is made in a child process: a
// file size limit, which stops every user, root included, read-only permission bits, under an
// ordinary user, or a small file system that is full.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "dbxfile/journal.h"
#include "support/dbx_fixture.h"

namespace {

namespace fs = std::filesystem;
using dbxtest::makeRecord;

// What the child saw, in memory it shares with the parent.
struct Report {
    bool restricted = false;  // the restriction took hold
    int result = -1;
    char current[dbxfile::kRecordSize] = {};  // calldbx after the operation
    int boxCount = 0;
    struct {
        std::uintptr_t owner;
        UINT type;
        char caption[64];
        char text[256];
    } boxes[4];
};

struct Outcome {
    std::string ended;  // "exit 0" or "signal N"
    Report report;
    std::vector<dbxtest::Box> boxes;
};

#ifdef _WIN32
using rlim_t = std::uint64_t;

// Windows has no restriction that a process takes on: `restrict` holds for this process, and
// the operation runs here, every message box answered and noted.
Outcome runRestricted(const std::function<bool()>& restrict, const std::function<int()>& operation) {
    Outcome outcome{"exit 0", {}, {}};
    dbxtest::Boxes boxes;
    outcome.report.restricted = restrict();
    if (outcome.report.restricted) outcome.report.result = operation();
    std::memcpy(outcome.report.current, &calldbx, sizeof outcome.report.current);
    outcome.boxes = boxes.shown;
    outcome.report.boxCount = static_cast<int>(boxes.shown.size());
    return outcome;
}

// Windows has no file size limit for a process; the cases that need one are skipped.
std::function<bool()> fileSizeLimit(rlim_t) {
    return [] { return false; };
}

// The read-only attribute binds every user on Windows; Wine run as root maps it to permission
// bits, which bind root nowhere: then it binds nobody.
bool asOrdinaryUser() {
    const char* probe = "read-only-probe";
    dbxtest::writeFile(probe, "");
    fs::permissions(probe, fs::perms(0444));
    const dbxfile::os::Handle file = dbxfile::os::open(probe, dbxfile::os::Write);
    if (file != dbxfile::os::kNoFile) dbxfile::os::close(file);
    fs::permissions(probe, fs::perms(0600));
    fs::remove(probe);
    return file == dbxfile::os::kNoFile;
}
#else
void note(Report* report, const std::vector<dbxtest::Box>& shown) {
    report->boxCount = static_cast<int>(shown.size());
    for (size_t i = 0; i < shown.size() && i < std::size(report->boxes); ++i) {
        auto& box = report->boxes[i];
        box.owner = reinterpret_cast<std::uintptr_t>(shown[i].owner);
        box.type = shown[i].type;
        std::snprintf(box.caption, sizeof box.caption, "%s", shown[i].caption.c_str());
        std::snprintf(box.text, sizeof box.text, "%s", shown[i].text.c_str());
    }
}

// Runs `operation` in a child under `restrict`, every message box answered and noted. The child
// never returns into the test runner; an alarm ends it if it hangs.
Outcome runRestricted(const std::function<bool()>& restrict, const std::function<int()>& operation) {
    void* shared = mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return {"no shared memory", {}, {}};
    auto* report = new (shared) Report;
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        dbxtest::Boxes boxes;
        report->restricted = restrict();
        if (report->restricted) report->result = operation();
        std::memcpy(report->current, &calldbx, sizeof report->current);
        note(report, boxes.shown);
        _exit(0);
    }
    int status = 0;
    Outcome outcome;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        outcome.ended = "not started";
    else
        outcome.ended = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status));
    outcome.report = *report;
    for (int i = 0; i < report->boxCount && i < static_cast<int>(std::size(report->boxes)); ++i) {
        const auto& box = report->boxes[i];
        outcome.boxes.push_back({reinterpret_cast<HWND>(box.owner), box.text, box.caption, box.type});
    }
    munmap(shared, sizeof(Report));
    return outcome;
}

// No file may grow past `bytes`, and no write may reach past it: the write that would returns
// what fitted, the next one fails with EFBIG instead of ending the process.
std::function<bool()> fileSizeLimit(rlim_t bytes) {
    return [bytes] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, bytes};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
}

// Permission bits bind: root becomes nobody.
bool asOrdinaryUser() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}
#endif

// Ten stations; one of them changed, and one that is not stored yet.
constexpr int kStations = 10;
std::string station(int i) { return makeRecord("DL" + std::to_string(i) + "AB", "station", 's'); }
std::string changed(int i) { return makeRecord("DL" + std::to_string(i) + "AB", "changed", 'c'); }
const std::string kNewcomer = makeRecord("DK9NEW", "newcomer", 'n');

std::vector<std::string> stations(int count = kStations) {
    std::vector<std::string> all;
    for (int i = 0; i < count; ++i) all.push_back(station(i));
    return all;
}
// More newcomers than one batch of appended records holds (8 MB): the first batch is written
// before the next one fails.
std::vector<std::string> manyNewcomers() {
    std::vector<std::string> all;
    for (int i = 0; i < 25000; ++i) all.push_back(makeRecord("DK" + std::to_string(100000 + i), "newcomer", 'n'));
    return all;
}

constexpr rlim_t kSize = kStations * dbxtest::kRecord;
constexpr rlim_t recordAt(int i) { return i * dbxtest::kRecord; }

struct Failure {
    const char* name;
    std::function<int()> operation;  // in the child
    rlim_t limit;
    std::vector<std::string> update;  // "quintara.upd", when there is one
    bool keepsTheCard = false;        // the current record stays the one the card showed
};

int writeNewcomer() {
    dbxtest::setCurrent(kNewcomer);
    return writeDbx();
}
int edit(const std::string& record) {
    dbxtest::setCurrent(record);
    return editDbx();
}
int deleteStation(int i) {
    dbxtest::setSuchtext("DL" + std::to_string(i) + "AB");
    return deleteDbx();
}

int status(dbxfile::Status s) { return static_cast<int>(s); }
int appendNewcomer() { return status(dbxfile::appendRecord(dbxfile::kDatabase, kNewcomer.data()).status); }
int replaceOrAppend(const std::string& record) {
    return status(dbxfile::replaceOrAppend(dbxfile::kDatabase, record.data()).status);
}
int deleteRecords(int i) {
    char last[dbxfile::kRecordSize];
    return status(dbxfile::deleteRecords("DL" + std::to_string(i) + "AB", last).status);
}
int mergeUpdate() {
    char last[dbxfile::kRecordSize];
    return status(dbxfile::mergeUpdate(dbxfile::kUpdate, dbxfile::kDatabase, last).status);
}

// The one walk that changes stations in place (the given ones, each to its changed form) and
// then appends the newcomer when asked.
int changeInPlace(std::vector<int> which, bool addNewcomer) {
    bool added = false;
    const auto change = [&](const char* stored, char* out) {
        for (int i : which) {
            if (dbxfile::callsignOf(stored) != "DL" + std::to_string(i) + "AB") continue;
            std::memcpy(out, changed(i).data(), dbxfile::kRecordSize);
            return true;
        }
        return false;
    };
    const auto next = [&](char* out) {
        if (!addNewcomer || added) return false;
        std::memcpy(out, kNewcomer.data(), dbxfile::kRecordSize);
        return added = true;
    };
    return status(dbxfile::changeInPlace(dbxfile::kDatabase, change, next).status);
}

// The limit falls inside a write: every change is undone whole, the writes before it too.
const std::vector<Failure> kOperationFailures = {
    {"writeDbx, no byte fits", writeNewcomer, kSize, {}},
    {"writeDbx, part of the record fits", writeNewcomer, kSize + 100, {}},
    {"editDbx appending", [] { return edit(kNewcomer); }, kSize + 100, {}},
    {"editDbx replacing, no byte fits", [] { return edit(changed(7)); }, recordAt(7), {}},
    {"editDbx replacing, part of the record fits", [] { return edit(changed(7)); }, recordAt(7) + 100, {}},
    {"deleteDbx, the copy fails at once", [] { return deleteStation(3); }, 0, {}},
    {"deleteDbx, the copy fails in its last record", [] { return deleteStation(3); }, recordAt(9) - 100, {}},
    {"updateDbx appending", updateDbx, kSize + 100, {kNewcomer}, true},
    {"updateDbx replacing", updateDbx, recordAt(7) + 100, {changed(7)}, true},
    {"updateDbx replacing, then appending", updateDbx, kSize + 100, {changed(2), kNewcomer}, true},
    {"updateDbx appending a batch, then failing in the next", updateDbx, kSize + (9u << 20), manyNewcomers(), true},
};

const std::vector<Failure> kFileLayerFailures = {
    {"appendRecord, no byte fits", appendNewcomer, kSize, {}},
    {"appendRecord, part of the record fits", appendNewcomer, kSize + 100, {}},
    {"replaceOrAppend appending", [] { return replaceOrAppend(kNewcomer); }, kSize + 100, {}},
    {"replaceOrAppend replacing", [] { return replaceOrAppend(changed(7)); }, recordAt(7) + 100, {}},
    {"deleteRecords", [] { return deleteRecords(3); }, recordAt(2) + 100, {}},
    {"mergeUpdate replacing", mergeUpdate, recordAt(7) + 100, {changed(7)}},
    {"mergeUpdate appending", mergeUpdate, kSize + 100, {kNewcomer}},
    {"mergeUpdate replacing, then appending", mergeUpdate, kSize + 100, {changed(2), kNewcomer}},
    {"changeInPlace changing", [] { return changeInPlace({7}, false); }, recordAt(7) + 100, {}},
    {"changeInPlace changing two apart, the second fails", [] { return changeInPlace({2, 7}, false); },
     recordAt(7) + 100, {}},
    {"changeInPlace changing, then appending", [] { return changeInPlace({2}, true); }, kSize + 100, {}},
};

// Where the directory differs from what it should hold: "" when it does not.
std::string difference(const std::string& actual, const std::string& expected) {
    if (actual.size() != expected.size())
        return "length " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
    auto at = std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin();
    if (at == static_cast<std::ptrdiff_t>(actual.size())) return "";
    return "record " + std::to_string(at / dbxtest::kRecord) + " changed from its byte " +
           std::to_string(at % dbxtest::kRecord);
}

void expectLeft(const std::vector<std::string>& after) {
    EXPECT_EQ(difference(dbxtest::readFile(dbxfile::kDatabase), dbxtest::join(after)), "");
    EXPECT_FALSE(dbxtest::exists(dbxfile::kTemp));
    EXPECT_FALSE(dbxtest::exists(dbxfile::kJournal));
}

// Exactly one box: the error caption, OK and the exclamation mark, without owner.
void expectErrorBox(const Outcome& outcome) {
    ASSERT_EQ(outcome.boxes.size(), 1u);
    const auto& box = outcome.boxes[0];
    EXPECT_EQ(box.caption, "-- ERROR --");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_FALSE(box.text.empty());
}

// The failure made by the file size limit, in a fresh folder: what the child saw.
Outcome runFailure(const Failure& failure) {
    dbxtest::writeFile(dbxfile::kDatabase, dbxtest::join(stations()));
    if (!failure.update.empty()) dbxtest::writeFile(dbxfile::kUpdate, dbxtest::join(failure.update));
    return runRestricted(fileSizeLimit(failure.limit), failure.operation);
}

void checkOperation(const Failure& failure) {
    dbxtest::Folder folder;
    const std::string shown = makeRecord("DJ1CARD", "on the card", 'k');
    dbxtest::setCurrent(shown);
    auto outcome = runFailure(failure);
    ASSERT_EQ(outcome.ended, "exit 0");
    ASSERT_TRUE(outcome.report.restricted);
    EXPECT_EQ(outcome.report.result, 0);
    expectErrorBox(outcome);
    expectLeft(stations());
    if (failure.keepsTheCard) {
        EXPECT_EQ(std::string(outcome.report.current, dbxfile::kRecordSize), shown);
    }
}

void checkFileLayer(const Failure& failure) {
    dbxtest::Folder folder;
    auto outcome = runFailure(failure);
    ASSERT_EQ(outcome.ended, "exit 0");
    ASSERT_TRUE(outcome.report.restricted);
    EXPECT_EQ(outcome.report.result, status(dbxfile::Status::WriteFailed));
    EXPECT_TRUE(outcome.boxes.empty());
    expectLeft(stations());
}

#ifdef _WIN32
#define SKIP_WITHOUT_FILE_SIZE_LIMIT() GTEST_SKIP() << "Windows has no file size limit for a process to run under"
#else
#define SKIP_WITHOUT_FILE_SIZE_LIMIT() static_cast<void>(0)
#endif

TEST(FailedWrites, TheOperationsSayItAndLeaveTheDirectory) {
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    for (const auto& failure : kOperationFailures) {
        SCOPED_TRACE(failure.name);
        checkOperation(failure);
    }
}

TEST(FailedWrites, TheFileLayerReturnsWriteFailedAndLeavesTheDirectory) {
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    for (const auto& failure : kFileLayerFailures) {
        SCOPED_TRACE(failure.name);
        checkFileLayer(failure);
    }
}

// Permission bits that forbid the change: a read-only directory file, where nothing can be
// written into it, or a read-only folder, where no "temp.dbx" can be made and no file removed.
struct Denied {
    const char* name;
    fs::perms folder, database;
    std::function<int()> operation;
    int stored;  // stations in the directory
    std::vector<std::string> update;
};

const fs::perms kReadOnly = fs::perms(0444), kOpen = fs::perms(0777), kReadOnlyFolder = fs::perms(0555);

const std::vector<Denied> kDenials = {
    {"writeDbx, read-only file", kOpen, kReadOnly, writeNewcomer, kStations, {}},
    {"editDbx replacing, read-only file", kOpen, kReadOnly, [] { return edit(changed(7)); }, kStations, {}},
    {"updateDbx, read-only file", kOpen, kReadOnly, updateDbx, kStations, {changed(2), kNewcomer}},
    {"writeDbx, read-only folder", kReadOnlyFolder, kOpen, writeNewcomer, kStations, {}},
    {"editDbx replacing, read-only folder", kReadOnlyFolder, kOpen, [] { return edit(changed(7)); }, kStations, {}},
    {"updateDbx, read-only folder", kReadOnlyFolder, kOpen, updateDbx, kStations, {changed(2), kNewcomer}},
    {"deleteDbx, read-only folder", kReadOnlyFolder, kOpen, [] { return deleteStation(3); }, kStations, {}},
    {"deleteDbx of the last station, read-only folder", kReadOnlyFolder, kOpen, [] { return deleteStation(0); }, 1,
     {}},
};

// Runs the denied operation as an ordinary user; false when this process cannot become one.
bool checkDenied(const Denied& denied) {
    dbxtest::Folder folder;
    dbxtest::writeFile(dbxfile::kDatabase, dbxtest::join(stations(denied.stored)));
    if (!denied.update.empty()) {
        dbxtest::writeFile(dbxfile::kUpdate, dbxtest::join(denied.update));
        fs::permissions(dbxfile::kUpdate, fs::perms(0644));
    }
    fs::permissions(dbxfile::kDatabase, denied.database);
    fs::permissions(folder.path(), denied.folder);
    auto outcome = runRestricted(asOrdinaryUser, denied.operation);
    fs::permissions(folder.path(), fs::perms(0700));
    fs::permissions(dbxfile::kDatabase, fs::perms(0600));  // removable again where the bit binds root too
    EXPECT_EQ(outcome.ended, "exit 0");
    if (!outcome.report.restricted) return false;
    EXPECT_EQ(outcome.report.result, 0);
    expectErrorBox(outcome);
    expectLeft(stations(denied.stored));
    return true;
}

TEST(FailedWrites, ForbiddenChangesAreSaidAndLeaveTheDirectory) {
    for (const auto& denied : kDenials) {
        SCOPED_TRACE(denied.name);
#ifdef _WIN32
        // A folder's read-only attribute forbids nothing on Windows; a file's forbids writes.
        if (denied.folder != kOpen) continue;
        if (!checkDenied(denied)) GTEST_SKIP() << "the read-only attribute binds nobody here (Wine run as root)";
#else
        if (!checkDenied(denied)) GTEST_SKIP() << "cannot run as an ordinary user";
#endif
    }
}

#ifdef _WIN32
// Another program holds the directory open and lets nobody write it or replace it, as a backup
// or a spreadsheet may on Windows: every change fails, is said, and leaves the directory.
TEST(FailedWrites, ChangesOfADirectoryAnotherProgramHoldsAreSaidAndLeaveIt) {
    const struct {
        const char* name;
        std::function<int()> operation;
        std::vector<std::string> update;
    } held[] = {
        {"writeDbx", writeNewcomer, {}},
        {"editDbx replacing", [] { return edit(changed(7)); }, {}},
        {"editDbx appending", [] { return edit(kNewcomer); }, {}},
        {"deleteDbx", [] { return deleteStation(3); }, {}},
        {"deleteDbx of the last record", [] { return deleteStation(9); }, {}},
        {"updateDbx", updateDbx, {changed(2), kNewcomer}},
    };
    for (const auto& h : held) {
        SCOPED_TRACE(h.name);
        dbxtest::Folder folder;
        dbxtest::writeFile(dbxfile::kDatabase, dbxtest::join(stations()));
        if (!h.update.empty()) dbxtest::writeFile(dbxfile::kUpdate, dbxtest::join(h.update));
        const HANDLE holder = CreateFileA(dbxfile::kDatabase, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const Outcome outcome = runRestricted([] { return true; }, h.operation);
        CloseHandle(holder);
        EXPECT_EQ(outcome.report.result, 0);
        expectErrorBox(outcome);
        expectLeft(stations());
        EXPECT_FALSE(dbxtest::exists(dbxfile::kJournal));
        // Let go, the next change works.
        const Outcome next = runRestricted([] { return true; }, h.operation);
        EXPECT_EQ(next.report.result, 1);
        EXPECT_TRUE(next.boxes.empty());
    }
}
#endif

#ifndef _WIN32
// A file system that is full, or has one page left for the change's first write: a small tmpfs,
// mounted where the test may (as root), filled up by another file.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& at) : at_(at) {
        fs::create_directory(at_);
        mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k,mode=0777") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills every page but `spare` with a file of its own.
    void fill(std::size_t spare) {
        const std::string filler = at_ + "/filler";
        FILE* file = std::fopen(filler.c_str(), "wb");
        const std::string page(4096, 'x');
        std::size_t pages = 0;
        while (std::fwrite(page.data(), 1, page.size(), file) == page.size() && std::fflush(file) == 0) ++pages;
        std::fclose(file);
        fs::resize_file(filler, (pages > spare ? pages - spare : 0) * page.size());
    }

private:
    std::string at_;
    bool mounted_ = false;
};

#endif

struct FullDisk {
    const char* name;
    std::function<int()> operation;
    std::size_t spare;  // pages left free
    std::vector<std::string> update;
};

// With no page left, the change fails at its first write; with one, that page goes to the
// journal or the copy, and the directory cannot grow into it.
const std::vector<FullDisk> kFullDisks = {
    {"writeDbx", writeNewcomer, 0, {}},
    {"editDbx replacing", [] { return edit(changed(7)); }, 0, {}},
    {"deleteDbx", [] { return deleteStation(3); }, 0, {}},
    {"updateDbx", updateDbx, 0, {changed(2), kNewcomer}},
    {"writeDbx, one page left", writeNewcomer, 1, {}},
    {"editDbx appending, one page left", [] { return edit(kNewcomer); }, 1, {}},
    {"updateDbx appending, one page left", updateDbx, 1, {kNewcomer}},
};

TEST(FailedWrites, AFullFileSystemIsSaidAndLeavesTheDirectory) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a small file system mounted for the test, which Windows cannot";
#else
    dbxtest::Folder folder;
    for (const auto& full : kFullDisks) {
        SCOPED_TRACE(full.name);
        SmallFileSystem small(folder.path() + "/small");
        if (!small.mounted()) GTEST_SKIP() << "cannot mount a file system here";
        fs::current_path(folder.path() + "/small");
        // Nine stations fill one page but for a little: a tenth needs the next one.
        dbxtest::writeFile(dbxfile::kDatabase, dbxtest::join(stations(9)));
        if (!full.update.empty()) dbxtest::writeFile(dbxfile::kUpdate, dbxtest::join(full.update));
        small.fill(full.spare);
        auto outcome = runRestricted([] { return true; }, full.operation);
        EXPECT_EQ(outcome.ended, "exit 0");
        EXPECT_EQ(outcome.report.result, 0);
        expectErrorBox(outcome);
        expectLeft(stations(9));
        EXPECT_FALSE(dbxtest::exists(dbxfile::kJournal));
        fs::current_path(folder.path());
    }
#endif
}

}  // namespace
