// A directory kept in one folder and linked into another ("quintara.dbx" a link to the first
// folder's file): one file, one lock, one journal, however it is reached. Writers through the
// link and through the real folder take turns, a change cut short through one path is undone
// through the other, and a link changed while the lock is taken is never written through.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dbxfile/dbxfile.h"
#include "dbxfile/journal.h"
#include "support/journals.h"
#include "support/station_files.h"

namespace {

namespace fs = std::filesystem;
using dbxfile::kDatabase;
using dbxfile::Status;
using dbxtest::kRecord;
using dbxtest::makeRecord;
using dbxtest::readFile;
using dbxtest::writeFile;

// Windows makes a symbolic link only with a privilege: the cases with links are POSIX's.
#ifndef _WIN32
// "real" holds the directory, "club" a link to it.
class Linked : public ::testing::Test {
protected:
    Linked() {
        fs::create_directory("real");
        fs::create_directory("club");
        fs::create_symlink("../real/quintara.dbx", "club/quintara.dbx");
    }
    dbxtest::Folder folder;
};

// The bytes of a file written again into the same file, whose inode stays: as a change writes.
void overwriteInPlace(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    ASSERT_TRUE(file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush());
}

// --- writers through both paths at once ---

// What a writer was told it stored, as it last stored it, and the callsigns it deleted.
struct Ledger {
    std::map<std::string, std::string> stored;
    std::set<std::string> deleted;
    int writes = 0;  // the changes that returned Done
};

std::string version(const std::string& call, int n) { return makeRecord(call, "version " + std::to_string(n), 'v'); }

// One step of a writer: an append, and in turn a store over a namesake, a merge of an update
// file, an import's walk and a deletion.
void step(const std::string& prefix, int i, Ledger& ledger) {
    const auto made = [&](Status status, std::initializer_list<std::string> records) {
        if (status != Status::Done) return;
        ++ledger.writes;
        for (const std::string& r : records) ledger.stored[std::string(dbxfile::callsignOf(r.data()))] = r;
    };
    const std::string added = version(prefix + "A" + std::to_string(i), i);
    made(dbxfile::appendRecord(kDatabase, added.data()).status, {added});
    const std::string own = prefix + "S" + std::to_string(i % 5);
    if (i % 4 == 1) {
        const std::string stored = version(own, i);
        made(dbxfile::replaceOrAppend(kDatabase, stored.data()).status, {stored});
    } else if (i % 4 == 2) {
        const std::string merged = version(prefix + "M" + std::to_string(i), i), over = version(own, i);
        writeFile(dbxfile::kUpdate, merged + over);
        char last[kRecord];
        made(dbxfile::mergeUpdate(dbxfile::kUpdate, kDatabase, last).status, {merged, over});
    } else if (i % 4 == 3) {
        const std::string changed = version(own, i), appended = version(prefix + "C" + std::to_string(i), i);
        bool once = false;
        const dbxfile::Change change = dbxfile::changeInPlace(
            kDatabase,
            [&](const char* stored, char* out) {
                if (dbxfile::callsignOf(stored) != own) return false;
                std::copy(changed.begin(), changed.end(), out);
                return true;
            },
            [&](char* out) {
                if (std::exchange(once, true)) return false;
                std::copy(appended.begin(), appended.end(), out);
                return true;
            });
        // Stored over only where the station was there to be found.
        if (change.status == Status::Done && change.changed == 0) ledger.stored.erase(own);
        made(change.status, change.changed > 0 ? std::initializer_list<std::string>{changed, appended}
                                               : std::initializer_list<std::string>{appended});
    } else if (i >= 8) {
        const std::string gone = prefix + "A" + std::to_string(i - 8);
        char last[kRecord];
        const dbxfile::Deletion deletion = dbxfile::deleteRecords(gone, last);
        if (deletion.status == Status::Done && deletion.kept == deletion.wholeRecords - 1) {
            ++ledger.writes;
            ledger.stored.erase(gone);
            ledger.deleted.insert(gone);
        }
    }
    dbxfile::takeNotices();
}

// Writes for `seconds` in the current folder, then leaves its ledger in `ledgerPath`: the stored
// records one after another, then a line of deleted callsigns each.
int writeFor(std::chrono::seconds seconds, const std::string& prefix, const std::string& ledgerPath) {
    Ledger ledger;
    const auto end = std::chrono::steady_clock::now() + seconds;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) step(prefix, i, ledger);
    std::string bytes;
    for (const auto& [call, record] : ledger.stored) bytes += record;
    writeFile(ledgerPath, bytes);
    std::string gone = std::to_string(ledger.writes) + "\n";
    for (const std::string& call : ledger.deleted) gone += call + "\n";
    writeFile(ledgerPath + ".deleted", gone);
    return 0;
}

pid_t spawnIn(const std::string& folderName, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(120);  // a writer that hangs on the lock ends, and the test fails
        int code = 100;
        if (chdir(folderName.c_str()) == 0) code = body();
        _exit(code);
    }
    return pid;
}

bool exitedWell(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Everything a ledger holds that the directory does not: at most a few lines.
std::vector<std::string> missing(const std::string& directory, const std::string& ledgerPath) {
    std::map<std::string, std::vector<std::string>> byCall;
    for (std::size_t at = 0; at + kRecord <= directory.size(); at += kRecord)
        byCall[std::string(dbxfile::callsignOf(directory.data() + at))].push_back(directory.substr(at, kRecord));
    std::vector<std::string> faults;
    const std::string stored = readFile(ledgerPath);
    for (std::size_t at = 0; at + kRecord <= stored.size() && faults.size() < 8; at += kRecord) {
        const std::string record = stored.substr(at, kRecord);
        const std::string call(dbxfile::callsignOf(record.data()));
        if (byCall[call] != std::vector<std::string>{record})
            faults.push_back(call + " is stored " + std::to_string(byCall[call].size()) + " times, not as last written");
    }
    std::istringstream gone(readFile(ledgerPath + ".deleted"));
    std::string call;
    std::getline(gone, call);  // the count of writes
    while (std::getline(gone, call) && faults.size() < 8)
        if (byCall.count(call)) faults.push_back(call + " was deleted, yet is there");
    return faults;
}

int writesOf(const std::string& ledgerPath) { return std::stoi("0" + readFile(ledgerPath + ".deleted")); }

// 20 s of appends, stores, merges, import walks and deletions through the link and through the
// real folder at once: every change that said it was made is in the file, as it was made.
TEST_F(Linked, WritersThroughTheLinkAndTheRealFolderTakeTurns) {
    writeFile("real/quintara.dbx", makeRecord("DL1KEEP", "kept"));
    const auto seconds = std::chrono::seconds(20);
    const pid_t real = spawnIn("real", [&] { return writeFor(seconds, "R", "../ledger-real"); });
    const pid_t club = spawnIn("club", [&] { return writeFor(seconds, "L", "../ledger-club"); });
    ASSERT_TRUE(exitedWell(real));
    ASSERT_TRUE(exitedWell(club));
    const std::string directory = readFile("real/quintara.dbx");
    EXPECT_EQ(directory.size() % kRecord, 0u);
    EXPECT_EQ(directory.substr(0, kRecord), makeRecord("DL1KEEP", "kept"));
    EXPECT_EQ(missing(directory, "ledger-real"), std::vector<std::string>{});
    EXPECT_EQ(missing(directory, "ledger-club"), std::vector<std::string>{});
    EXPECT_GT(writesOf("ledger-real"), 100);
    EXPECT_GT(writesOf("ledger-club"), 100);
    EXPECT_TRUE(fs::is_symlink("club/quintara.dbx"));
    for (const char* left : {"real/quintara.jnl", "club/quintara.jnl", "club/quintara.lck", "real/temp.dbx"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(left))) << left;
}

// --- a change cut short through one path, undone through the other ---

struct CutShort {
    const char* name;
    const char* madeIn;
    const char* undoneIn;
};

class Undone : public Linked, public ::testing::WithParamInterface<CutShort> {};

// The change stored over record 1 and appended one when its process died: the next operation
// through the other path finds its journal beside the file and puts the old directory back.
TEST_P(Undone, ThroughTheOtherPath) {
    const std::string old = makeRecord("DL1AA", "one") + makeRecord("DL2BB", "two") + makeRecord("DL3CC", "three");
    const std::string changed = makeRecord("DL2BB", "changed"), added = makeRecord("DK9NEW", "added");
    writeFile("real/quintara.dbx", old);
    fs::current_path(GetParam().madeIn);
    dbxtest::leaveJournal({{kRecord, old.substr(kRecord, kRecord), changed}, {3 * kRecord, "", added}});
    fs::current_path("..");
    ASSERT_TRUE(fs::exists("real/quintara.jnl")) << "the journal lies beside the file";
    EXPECT_FALSE(fs::exists(fs::symlink_status("club/quintara.jnl")));
    overwriteInPlace("real/quintara.dbx", old.substr(0, kRecord) + changed + old.substr(2 * kRecord) + added);
    fs::current_path(GetParam().undoneIn);
    { dbxfile::FolderLock next(dbxfile::FolderLock::Shared); }
    EXPECT_EQ(dbxfile::takeNotices(), std::vector<std::string>{});
    fs::current_path("..");
    EXPECT_EQ(readFile("real/quintara.dbx"), old);
    EXPECT_FALSE(fs::exists("real/quintara.jnl"));
    EXPECT_FALSE(fs::exists("real/quintara.jnl.refused"));
}

INSTANTIATE_TEST_SUITE_P(Linked, Undone,
                         ::testing::Values(CutShort{"made_through_the_link", "club", "real"},
                                           CutShort{"made_in_the_real_folder", "real", "club"}),
                         [](const ::testing::TestParamInfo<CutShort>& info) { return info.param.name; });

// --- links that lead elsewhere, or nowhere ---

bool has(const std::vector<std::string>& notices, const std::string& part) {
    for (const std::string& n : notices)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

// The lock is taken on the file the link leads to; the link is then changed to lead to another
// folder's file before the directory is opened: nothing is written, to either file.
TEST_F(Linked, ALinkChangedAfterTheLockIsNeverWrittenThrough) {
    fs::create_directory("other");
    writeFile("real/quintara.dbx", makeRecord("DL1AA"));
    writeFile("other/quintara.dbx", makeRecord("DL9ZZ"));
    fs::current_path("club");
    {
        dbxfile::FolderLock lock(dbxfile::FolderLock::Exclusive);
        ASSERT_TRUE(lock.held());
        fs::remove("quintara.dbx");
        fs::create_symlink("../other/quintara.dbx", "quintara.dbx");
        const std::string record = makeRecord("DK9NEW");
        EXPECT_EQ(dbxfile::appendRecord(kDatabase, record.data()).status, Status::Refused);
        EXPECT_EQ(dbxfile::replaceOrAppend(kDatabase, record.data()).status, Status::Refused);
        char last[kRecord];
        EXPECT_EQ(dbxfile::deleteRecords("DL9ZZ", last).status, Status::Refused);
        EXPECT_TRUE(has(dbxfile::takeNotices(), "was changed to lead elsewhere")) << "said";
    }
    fs::current_path("..");
    EXPECT_EQ(readFile("real/quintara.dbx"), makeRecord("DL1AA"));
    EXPECT_EQ(readFile("other/quintara.dbx"), makeRecord("DL9ZZ"));
    // Taken anew, the lock is the other folder's, and the change is made there.
    fs::current_path("club");
    const std::string record = makeRecord("DK9NEW");
    EXPECT_EQ(dbxfile::appendRecord(kDatabase, record.data()).status, Status::Done);
    fs::current_path("..");
    EXPECT_EQ(readFile("other/quintara.dbx"), makeRecord("DL9ZZ") + record);
    EXPECT_TRUE(fs::exists("other/quintara.lck"));
}

// A link to no file: nothing is made, neither beside the link nor where it leads; where its
// folder is missing too, no lock can be had, and the change says why.
TEST_F(Linked, ADanglingLinkMakesNothing) {
    const std::string record = makeRecord("DK9NEW");
    fs::current_path("club");
    EXPECT_EQ(dbxfile::appendRecord(kDatabase, record.data()).status, Status::Refused);
    EXPECT_TRUE(has(dbxfile::takeNotices(), "is a link to no file"));
    char out[kRecord];
    EXPECT_EQ(dbxfile::findFirst(kDatabase, "DK9NEW", out).status, Status::NoFile);
    fs::remove("quintara.dbx");
    fs::create_symlink("../gone/quintara.dbx", "quintara.dbx");
    EXPECT_EQ(dbxfile::appendRecord(kDatabase, record.data()).status, Status::Refused);
    EXPECT_TRUE(has(dbxfile::takeNotices(), "quintara.lck in "));
    EXPECT_EQ(dbxfile::findFirst(kDatabase, "DK9NEW", out).status, Status::NoFile);
    fs::current_path("..");
    EXPECT_FALSE(fs::exists("real/quintara.dbx"));
    EXPECT_FALSE(fs::exists("real/quintara.jnl"));
    EXPECT_FALSE(fs::exists("gone"));
    EXPECT_EQ(std::distance(fs::directory_iterator("club"), fs::directory_iterator()), 1) << "only the link";
}
#endif

// --- the rollback of a change that made the directory ---

std::string stations(int count, const char* name = "Station") {
    std::string bytes;
    for (int n = 0; n < count; ++n) bytes += makeRecord("DL" + std::to_string(1000 + n), name);
    return bytes;
}

// A journal of a change into a folder without a directory, about to append `appended`, left by
// a process that died; then the directory as `now` (none when empty).
void madeDirectory(const std::string& appended, const std::string& now, bool empty = false) {
    std::error_code error;
    fs::remove(kDatabase, error);
    dbxtest::leaveJournal({{0, "", appended}});
    if (!now.empty() || empty) writeFile(kDatabase, now);
}

struct Made {
    const char* name;
    std::function<void()> make;
    bool directoryStays;  // else it is gone, or moved aside when it held stations
    std::string expected;  // what the directory, or the file moved aside, holds
};

std::vector<Made> mades() {
    return {
        {"an empty directory it made goes", [] { madeDirectory(stations(1), "", true); }, false, ""},
        {"a directory that never came is nothing to undo", [] { madeDirectory(stations(1), ""); }, false, ""},
        {"a directory holding all it wrote stays", [] { madeDirectory(stations(20), stations(20)); }, true,
         stations(20)},
        {"a directory holding part of what it wrote is moved aside", [] { madeDirectory(stations(21), stations(20)); },
         false, stations(20)},
    };
}

class MadeByTheChange : public ::testing::TestWithParam<size_t> {
protected:
    dbxtest::Folder folder;
};

// Undone, the directory is as it was before the change (none) or as the change made it; no
// station it held is lost: one that would be goes aside under a name that says so, with a notice.
TEST_P(MadeByTheChange, NeverLosesAStation) {
    const Made made = mades().at(GetParam());
    made.make();
    { dbxfile::FolderLock next(dbxfile::FolderLock::Shared); }
    const std::vector<std::string> notices = dbxfile::takeNotices();
    EXPECT_FALSE(dbxtest::exists(dbxfile::kJournal));
    EXPECT_FALSE(dbxtest::exists(dbxfile::kRefusedJournal));
    EXPECT_EQ(dbxtest::exists(kDatabase), made.directoryStays);
    const bool asideExpected = !made.directoryStays && !made.expected.empty();
    EXPECT_EQ(dbxtest::exists(dbxfile::kRolledBack), asideExpected);
    if (made.directoryStays) {
        EXPECT_EQ(readFile(kDatabase), made.expected);
    }
    if (asideExpected) {
        EXPECT_EQ(readFile(dbxfile::kRolledBack), made.expected);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("moved aside as quintara.dbx.rolled-back"), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find("20 stations"), std::string::npos) << notices[0];
    } else {
        EXPECT_EQ(notices, std::vector<std::string>{});
    }
    // The folder is usable: the next change makes a directory of its own.
    const std::string record = makeRecord("DK9NEW");
    ASSERT_EQ(dbxfile::appendRecord(kDatabase, record.data()).status, Status::Done);
    EXPECT_EQ(readFile(kDatabase), (made.directoryStays ? made.expected : "") + record);
}

INSTANTIATE_TEST_SUITE_P(Journals, MadeByTheChange, ::testing::Range<size_t>(0, mades().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return dbxtest::caseName(mades().at(info.param).name);
                         });

// A directory moved aside never goes over one moved aside before: the next free name is taken.
TEST(MadeByTheChange, KeepsWhatWasMovedAsideBefore) {
    dbxtest::Folder folder;
    writeFile(dbxfile::kRolledBack, "an earlier one");
    writeFile(std::string(dbxfile::kRolledBack) + "-2", "and another");
    madeDirectory(stations(3), stations(2));
    { dbxfile::FolderLock next(dbxfile::FolderLock::Shared); }
    const std::vector<std::string> notices = dbxfile::takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("quintara.dbx.rolled-back-3"), std::string::npos) << notices[0];
    EXPECT_EQ(readFile(dbxfile::kRolledBack), "an earlier one");
    EXPECT_EQ(readFile(std::string(dbxfile::kRolledBack) + "-2"), "and another");
    EXPECT_EQ(readFile(std::string(dbxfile::kRolledBack) + "-3"), stations(2));
    EXPECT_FALSE(dbxtest::exists(kDatabase));
}

// The normal undo of an import cut short: the records it appended, whole and as it wrote them,
// are cut off again, without a word.
TEST(AnAppendCutShort, IsCutBackToTheOldDirectory) {
    dbxtest::Folder folder;
    const std::string old = stations(3) + std::string(100, 'f');
    writeFile(kDatabase, old);
    const std::string added = makeRecord("DK9NEW", "added") + makeRecord("DK9TWO", "added");
    dbxtest::leaveJournal({{3 * kRecord, "", added}});
    {
        std::fstream file(kDatabase, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(3 * kRecord);
        file.write(added.data(), static_cast<std::streamsize>(added.size()));
    }
    { dbxfile::FolderLock next(dbxfile::FolderLock::Shared); }
    EXPECT_EQ(dbxfile::takeNotices(), std::vector<std::string>{});
    EXPECT_EQ(readFile(kDatabase), old);
    EXPECT_FALSE(dbxtest::exists(dbxfile::kJournal));
    EXPECT_FALSE(dbxtest::exists(dbxfile::kRolledBack));
}

}  // namespace
