// Every change of the directory killed at each of its writes, flushes to disk, truncations,
// renames and removals, before the call or half-way through a write, in a child process per
// point. Afterwards, once the next operation has taken the folder's lock, the directory is the
// whole old one or the whole new one, never a torn record, and the next changes work. Then the
// same changes on a disk that stops taking writes and flushes part-way: a change that says it
// failed leaves the old directory.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "testing.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <functional>
#include <optional>

#include "database/dbx.h"
#include "dbxfile/dbxfile.h"
#include "dbxfile/journal.h"
#include "kill_points.h"
#include "shell/call.h"
#include "support/child_process.h"
#include "support/dbx_fixture.h"
#include "support/dbxtool_fixture.h"
#include "support/station_files.h"

namespace {

using namespace dbxtest;
using killpoints::Death;

// What a change may touch: the directory and the update file, each present or not.
struct Snapshot {
    bool directory = false;
    std::string directoryBytes;
    bool update = false;
    std::string updateBytes;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    return {exists(dbxfile::kDatabase), readFile(dbxfile::kDatabase), exists(dbxfile::kUpdate),
            readFile(dbxfile::kUpdate)};
}

void restoreFiles(const Snapshot& s, const std::string& csv) {
    for (const char* name : {dbxfile::kDatabase, dbxfile::kUpdate, dbxfile::kTemp, dbxfile::kJournal})
        std::remove(name);
    if (s.directory) writeFile(dbxfile::kDatabase, s.directoryBytes);
    if (s.update) writeFile(dbxfile::kUpdate, s.updateBytes);
    writeFile("rows.csv", csv);
}

std::string callOf(int n) { return "DL" + std::to_string(100000 + n); }

std::string stations(int from, int to, const char* name) {
    std::string bytes;
    for (int n = from; n < to; ++n) bytes += makeRecord(callOf(n), name + std::to_string(n));
    return bytes;
}


struct Change {
    const char* name;
    Snapshot before;
    std::string csv;
    std::function<bool()> run;  // whether the change says it was made
};

// Five thousand stations, so that the large changes are written in several pieces, with a
// fragment at the end that appends overwrite and a rollback must give back.
const std::string kDirectory = stations(0, 5000, "Old ") + std::string(100, 'f');

std::string mergeUpdate() {
    std::string update = stations(1000, 3500, "New ");              // one long run of replacements
    for (int n : {10, 4990, 2000}) update += makeRecord(callOf(n), "Again");  // apart, and twice
    update += stations(6000, 9000, "Added ");                       // appended in pieces
    update += makeRecord(callOf(6001), "Added twice");
    return update;
}

std::string importRows() {
    std::string csv = "call,tel\r\n";
    for (int n = 0; n < 5000; n += 5) csv += callOf(n) + ",0" + std::to_string(n) + "\r\n";
    for (int n = 7000; n < 7100; ++n) csv += callOf(n) + ",1\r\n";
    return csv;
}

// More stations added than one batch holds, then the last stored one and the first added one
// changed: their two records are written in one run across the old end of the directory.
std::string mergeAcrossTheOldEnd() {
    std::string update = stations(6000, 26000, "Added ");
    update += makeRecord(callOf(4999), "Last stored, changed");
    update += makeRecord(callOf(6000), "First added, changed");
    return update;
}

// dbxtool in this process: whether it says the change was made.
bool dbxtoolMade(const std::vector<std::string>& arguments) { return dbxtooltest::dbxtool(arguments).status == 0; }

std::vector<Change> changes() {
    const Snapshot directory{true, kDirectory, false, {}};
    const Snapshot withUpdate{true, kDirectory, true, mergeUpdate()};
    return {
        {"writeDbx", directory, {}, [] { setCurrent(makeRecord("DJ1NEW", "Newcomer")); return writeDbx() == 1; }},
        {"writeDbx into a folder without directory", {}, {},
         [] { setCurrent(makeRecord("DJ1NEW")); return writeDbx() == 1; }},
        {"editDbx replacing", directory, {},
         [] { setCurrent(makeRecord(callOf(4000), "Changed")); return editDbx() == 1; }},
        {"deleteDbx", directory, {}, [] { setSuchtext(callOf(100)); return deleteDbx() == 1; }},
        {"deleteDbx of the only station", {true, makeRecord("DJ1ONE"), false, {}}, {},
         [] { setSuchtext("DJ1ONE"); return deleteDbx() == 1; }},
        {"updateDbx", withUpdate, {}, [] { return updateDbx() == 1; }},
        {"updateDbx across the old end", {true, kDirectory, true, mergeAcrossTheOldEnd()}, {},
         [] { return updateDbx() == 1; }},
        {"dbxtool merge", withUpdate, {}, [] { return dbxtoolMade({"merge"}); }},
        {"dbxtool import", directory, importRows(), [] { return dbxtoolMade({"import", "rows.csv"}); }},
        {"dbxtool import into a folder without directory", {}, importRows(),
         [] { return dbxtoolMade({"import", "rows.csv"}); }},
        {"dbxtool import --update-file", directory, importRows(),
         [] { return dbxtoolMade({"import", "--update-file", "rows.csv"}); }},
        {"dbxtool delete", directory, {}, [] { return dbxtoolMade({"delete", "--yes", callOf(4999)}); }},
    };
}

#ifndef _WIN32
struct ChildEnd {
    bool killed = false;
    bool made = false;  // the change said it was made
    std::string calls;  // the calls it made, when it lived to the end
};

// Runs the change in a child, its calls counted from `arm` on; every message box is answered.
ChildEnd runChild(const std::function<bool()>& change, const std::function<void()>& arm) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        Boxes boxes;
        arm();
        const bool made = change();
        const std::string calls = killpoints::disarm();
        if (::write(pipeEnds[1], calls.data(), calls.size()) < 0) _exit(2);
        _exit(made ? 0 : 1);
    }
    close(pipeEnds[1]);
    ChildEnd end;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        end.calls.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.made = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return end;
}

ChildEnd runChild(const std::function<bool()>& change, long dieAt, Death death) {
    return runChild(change, [=] { killpoints::arm(dieAt, death); });
}

// Every point when there are few; else the first and last ones and an even spread between.
std::vector<long> pointsOf(long calls) {
    constexpr long kMost = 80;
    std::vector<long> points;
    for (long k = 1; k <= calls; ++k)
        if (calls <= kMost || k <= 20 || k > calls - 20 || (k - 20) % ((calls - 40) / (kMost - 40) + 1) == 0)
            points.push_back(k);
    return points;
}

#endif

// The names in the folder: the directory, the update file, the rows and the lock file are
// always there after the next changes.
std::string filesLeft() {
    writeFile(dbxfile::kUpdate, readFile(dbxfile::kUpdate));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename().string());
    std::string all;
    for (const std::string& name : names) all += name + " ";
    return all;
}

std::string wholeRecordsOf(const std::string& bytes) { return bytes.substr(0, bytes.size() - bytes.size() % kRecord); }

// After a kill: once the next operation has taken the folder's lock, the directory is the old or
// the new one, and the next changes work; `sawOld` counts the old ones.
void expectWholeAfterTheKill(const Change& change, const Snapshot& after, int* sawOld) {
    { dbxfile::FolderLock next(dbxfile::FolderLock::Shared); }  // the next operation
    EXPECT_EQ(dbxfile::takeNotices(), std::vector<std::string>{})
        << "a journal of its own is never refused";
    const Snapshot left = snapshot();
    ASSERT_TRUE(left == change.before || left == after);
    *sawOld += left == change.before;
    EXPECT_FALSE(exists(dbxfile::kJournal));
    // The next changes work, and a deletion clears what a killed one left.
    char last[kRecord];
    const dbxfile::Status deleted = dbxfile::deleteRecords("NOBODY", last).status;
    ASSERT_EQ(deleted, left.directory ? dbxfile::Status::Done : dbxfile::Status::NoFile);
    EXPECT_FALSE(exists(dbxfile::kTemp));
    const std::string extra = makeRecord("DJ9XTR", "Next");
    ASSERT_EQ(dbxfile::appendRecord(dbxfile::kDatabase, extra.data()).status, dbxfile::Status::Done);
    EXPECT_EQ(readFile(dbxfile::kDatabase), wholeRecordsOf(left.directoryBytes) + extra);
    if (!change.csv.empty()) {
        EXPECT_EQ(dbxtooltest::dbxtool({"import", "--update-file", "--overwrite", "rows.csv"}).status, 0);
    }
    EXPECT_EQ(filesLeft(), "quintara.dbx quintara.lck quintara.upd rows.csv ");
}


#ifdef _WIN32
// A change in a child: it sets `begun` just before the change and ends when it is done. Its
// arguments: the change's index, the event's name.
const dbxtest::ChildRole kChanger("change", [](const std::vector<std::string>& arguments) {
    const Change change = changes().at(std::stoul(arguments.at(0)));
    // A box would wait for a click nobody makes.
    win16::setMessageBoxHandler([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    dbxtest::NamedEvent(arguments.at(1)).set();
    return change.run() ? 0 : 1;
});

struct ChangeRun {
    std::string outcome;
    std::chrono::steady_clock::duration took{};  // from its beginning to its end
};

// Runs the change in a child, ended `killAfter` into the change when given.
ChangeRun runChange(size_t index, std::optional<std::chrono::steady_clock::duration> killAfter) {
    dbxtest::NamedEvent begun;
    void* child = dbxtest::startChild("change", {std::to_string(index), begun.name()});
    if (!begun.setBy(child)) return {dbxtest::childOutcome(child)};
    const auto started = std::chrono::steady_clock::now();
    if (killAfter) {
        std::this_thread::sleep_for(*killAfter);
        TerminateProcess(child, 137);
    }
    const std::string outcome = dbxtest::childOutcome(child);
    return {outcome, std::chrono::steady_clock::now() - started};
}
#endif

class Killed : public ::testing::TestWithParam<size_t> {
protected:
    Folder folder;
};

// A change is made when its journal is gone, or when its new directory has its name: killed
// before that, it is undone.
TEST_P(Killed, LeavesTheWholeOldOrTheWholeNewDirectory) {
#ifdef _WIN32
    // No stand-in for the C library's calls can be put in front of them on Windows: the change
    // runs in a child, this test program started again, ended with TerminateProcess at moments
    // spread over it, from the first to past the last.
    const Change change = changes().at(GetParam());
    restoreFiles(change.before, change.csv);
    const ChangeRun whole = runChange(GetParam(), std::nullopt);
    ASSERT_EQ(whole.outcome, "exit 0");
    const Snapshot after = snapshot();
    ASSERT_NE(after, change.before) << "the change changes something";
    constexpr int kMoments = 16;
    int sawOld = 0;
    for (int k = 0; k <= kMoments; ++k) {
        SCOPED_TRACE("killed after " + std::to_string(k) + "/" + std::to_string(kMoments) + " of its " +
                     std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(whole.took).count()) + " µs");
        restoreFiles(change.before, change.csv);
        runChange(GetParam(), whole.took * k / kMoments);
        expectWholeAfterTheKill(change, after, &sawOld);
        if (HasFatalFailure()) return;
    }
#else
    const Change change = changes().at(GetParam());
    {
        restoreFiles(change.before, change.csv);
        const ChildEnd whole = runChild(change.run, 0, Death::BeforeTheCall);
        ASSERT_FALSE(whole.killed);
        ASSERT_TRUE(whole.made);
        const Snapshot after = snapshot();
        ASSERT_NE(after, change.before) << "the change changes something";
        int sawOld = 0;
        for (long point : pointsOf(static_cast<long>(whole.calls.size()))) {
            for (Death death : {Death::BeforeTheCall, Death::HalfWayThroughAWrite}) {
                const bool aWrite = whole.calls[static_cast<size_t>(point - 1)] == 'w';
                if (death == Death::HalfWayThroughAWrite && !aWrite) continue;
                SCOPED_TRACE("killed at call " + std::to_string(point) + " of " + std::to_string(whole.calls.size()) +
                             " ('" + whole.calls[static_cast<size_t>(point - 1)] + "'), " +
                             (death == Death::BeforeTheCall ? "before it" : "half-way through it"));
                restoreFiles(change.before, change.csv);
                ASSERT_TRUE(runChild(change.run, point, death).killed);
                expectWholeAfterTheKill(change, after, &sawOld);
                if (HasFatalFailure()) return;
            }
        }
        EXPECT_GT(sawOld, 0);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Changes, Killed, ::testing::Range<size_t>(0, changes().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return dbxtest::caseName(changes().at(info.param).name);
                         });

class FailingDisk : public ::testing::TestWithParam<size_t> {
protected:
    Folder folder;
};

// The disk stops taking writes and flushes from one of the change's writes or flushes on, each
// in turn: a change that says it was made has left the new directory, and one that says it
// failed the old one, once the next operation has taken the folder's lock: undone at once, or,
// where even the undo could not be written, by that operation from the journal left for it.
TEST_P(FailingDisk, AChangeThatSaysItFailedLeavesTheOldDirectory) {
#ifdef _WIN32
    GTEST_SKIP() << "no stand-in for the C library's calls can be put in front of them on Windows";
#else
    const Change change = changes().at(GetParam());
    restoreFiles(change.before, change.csv);
    const ChildEnd whole = runChild(change.run, 0, Death::BeforeTheCall);
    ASSERT_TRUE(whole.made);
    const Snapshot after = snapshot();
    int failed = 0;
    for (long point : pointsOf(static_cast<long>(whole.calls.size()))) {
        const char kind = whole.calls[static_cast<size_t>(point - 1)];
        if (kind != 'w' && kind != 's') continue;
        SCOPED_TRACE("failing from call " + std::to_string(point) + " of " + std::to_string(whole.calls.size()) +
                     " ('" + kind + "') on");
        restoreFiles(change.before, change.csv);
        const ChildEnd end = runChild(change.run, [=] { killpoints::failFrom(point); });
        ASSERT_FALSE(end.killed);
        { dbxfile::FolderLock next(dbxfile::FolderLock::Shared); }  // the next operation
        EXPECT_EQ(dbxfile::takeNotices(), std::vector<std::string>{});
        EXPECT_TRUE(snapshot() == (end.made ? after : change.before)) << (end.made ? "made" : "failed");
        EXPECT_FALSE(exists(dbxfile::kJournal));
        failed += !end.made;
    }
    // Only the deletion of the last station writes nothing: it removes the directory.
    if (whole.calls.find('w') != std::string::npos) {
        EXPECT_GT(failed, 0);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Changes, FailingDisk, ::testing::Range<size_t>(0, changes().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return dbxtest::caseName(changes().at(info.param).name);
                         });

// An Update whose appends fail on a disk that has stopped taking writes, after it wrote a
// replacement, cannot write the undo either: it says so, and its journal stays, the only copy
// of the replaced station's old bytes, until the next operation puts them back.
TEST(FailingDisk, AnUpdateWhoseUndoCannotBeWrittenLeavesItsJournalToTheNextOperation) {
#ifdef _WIN32
    GTEST_SKIP() << "no stand-in for the C library's calls can be put in front of them on Windows";
#else
    Folder folder;
    const std::string directory = stations(0, 10, "Old ");
    const std::string replacement = makeRecord(callOf(2), "New");
    const std::string shown = makeRecord("DJ1CARD", "On the card");
    const Snapshot before{true, directory, true, replacement + makeRecord(callOf(20), "Added")};
    restoreFiles(before, "");
    killpoints::arm(0, Death::BeforeTheCall);
    {
        Boxes boxes;
        ASSERT_EQ(updateDbx(), 1);
    }
    const std::string calls = killpoints::disarm();
    // Its last write before the journal goes is the append.
    const size_t append = calls.rfind('w', calls.find('u'));
    ASSERT_NE(append, std::string::npos) << calls;
    restoreFiles(before, "");
    setCurrent(shown);
    Boxes boxes;
    killpoints::failFrom(static_cast<long>(append) + 1);
    const int result = updateDbx();
    killpoints::disarm();
    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "-- ERROR --");
    EXPECT_TRUE(boxes.shown[0].text.starts_with("Database could not be written !")) << boxes.shown[0].text;
    EXPECT_NE(boxes.shown[0].text.find(dbxfile::kJournal), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(current(), shown);
    ASSERT_TRUE(exists(dbxfile::kJournal));
    EXPECT_EQ(readFile(dbxfile::kDatabase).substr(2 * kRecord, kRecord), replacement) << "the undo was written";

    char found[kRecord];
    const dbxfile::Found lookup = dbxfile::findFirst(dbxfile::kDatabase, callOf(2), found);
    ASSERT_TRUE(lookup.found);
    EXPECT_EQ(std::string(found, kRecord), directory.substr(2 * kRecord, kRecord));
    EXPECT_EQ(readFile(dbxfile::kDatabase), directory);
    EXPECT_FALSE(exists(dbxfile::kJournal));
    EXPECT_EQ(dbxfile::takeNotices(), std::vector<std::string>{}) << "the journal fits, and is applied without a word";
#endif
}

// The dbxtool program itself, killed from outside at moments spread over its work, as a user
// or a shutdown would: without any stand-in for the C library, the kernel's own partial writes.
TEST(KilledFromOutside, TheImportLeavesTheWholeOldOrTheWholeNewDirectory) {
    Folder folder;
    const Snapshot before{true, stations(0, 20000, "Old ") + std::string(100, 'f'), false, {}};
    std::string csv = "call,tel\r\n";
    for (int n = 0; n < 20000; n += 3) csv += callOf(n) + ",0" + std::to_string(n) + "\r\n";
    for (int n = 30000; n < 36000; ++n) csv += callOf(n) + ",1\r\n";
    const auto startImport = [] { return dbxtooltest::startProgram({"import", "rows.csv"}); };
    restoreFiles(before, csv);
    const auto started = std::chrono::steady_clock::now();
    const dbxtooltest::Ended whole = dbxtooltest::waitForProgram(startImport());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole.status, 0) << readFile("err.txt");
    const Snapshot after = snapshot();
    for (int k = 1; k <= 30; ++k) {
        SCOPED_TRACE("killed after " + std::to_string(k) + "/30 of its time");
        restoreFiles(before, csv);
        const dbxtooltest::Program program = startImport();
        std::this_thread::sleep_for(took * k / 30);
        dbxtooltest::killProgram(program);
        dbxtooltest::waitForProgram(program);
        { dbxfile::FolderLock next(dbxfile::FolderLock::Shared); }
        EXPECT_EQ(dbxfile::takeNotices(), std::vector<std::string>{});
        const Snapshot left = snapshot();
        ASSERT_TRUE(left == before || left == after);
        EXPECT_FALSE(exists(dbxfile::kJournal));
    }
}

}  // namespace
