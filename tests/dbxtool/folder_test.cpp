// A station folder from someone else, through the dbxtool program as a user runs it: journals
// that do not belong to the directory, files that are no plain files, a directory kept behind a
// link, directories at and past the largest size the record offsets reach, and a folder that
// cannot be read. Nothing outside "quintara.dbx" changes, nothing hangs, and every refusal
// names its file.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "support/journals.h"
#include "dbxfile/dbxfile.h"
#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

#ifdef _WIN32
// Windows makes a symbolic link only with a privilege, and has no FIFOs and no other user to
// run as: the cases that need them are skipped there.
constexpr const char* kPosixOnly = "needs symbolic links, FIFOs or another user, which Windows lacks";

// The dbxtool program with these arguments, as a process.
Ran run(const std::vector<std::string>& arguments) {
    const Ended ended = waitForProgram(startProgram(arguments));
    return {ended.status, readFile("out.txt"), readFile("err.txt")};
}
#else
// The dbxtool program with these arguments, as a process; as the user nobody when asked.
Ran run(const std::vector<std::string>& arguments, bool asNobody = false) {
    const Ended ended = waitForProgram(startProgram(arguments, RLIM_INFINITY, asNobody));
    return {ended.signal ? 128 + ended.signal : ended.status, readFile("out.txt"), readFile("err.txt")};
}
#endif

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string stations(int from, int to, const char* name = "Station") {
    std::string bytes;
    for (int n = from; n < to; ++n) bytes += makeRecord("DL" + std::to_string(1000 + n), name);
    return bytes;
}

const std::string kThree = stations(0, 3) + std::string(100, 'f');

// The bytes of the directory now, written into the same file (its inode stays).
void overwriteInPlace(const std::string& bytes) {
    std::ofstream file(dbxfile::kDatabase, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush());
}

// A journal of a change of the three stations: record 1 replaced, one record appended; the
// change died before it wrote anything.
void journalOfAChange() {
    writeFile(dbxfile::kDatabase, kThree);
    leaveJournal({{kRecord, kThree.substr(kRecord, kRecord), makeRecord("DL1001", "Changed")},
                  {3 * kRecord, "", makeRecord("DK9NEW")}});
    ASSERT_TRUE(exists(dbxfile::kJournal));
}

struct Misfit {
    const char* name;
    std::function<void()> make;  // leaves a journal and the directory it does not fit
};

// Each leaves the journal of a change and then a directory that is not the one the change
// left: the journal must not be applied.
std::vector<Misfit> misfits() {
    return {
        {"a backup copied over the directory", [] {
             journalOfAChange();
             overwriteInPlace(stations(0, 20));
         }},
        {"a backup moved over the directory", [] {
             journalOfAChange();
             writeFile("backup.dbx", kThree);
             fs::rename("backup.dbx", dbxfile::kDatabase);
         }},
        {"another folder's journal", [] {
             fs::create_directory("other");
             fs::current_path("other");
             journalOfAChange();
             fs::current_path("..");
             writeFile(dbxfile::kDatabase, kThree);
             fs::copy_file("other/quintara.jnl", dbxfile::kJournal);
         }},
        {"the directory cut since", [] {
             journalOfAChange();
             fs::resize_file(dbxfile::kDatabase, kRecord);
         }},
        {"the directory grown since", [] {
             journalOfAChange();
             overwriteInPlace(kThree.substr(0, 3 * kRecord) + stations(10, 15));
         }},
        {"a journal of nothing beside twenty stations", [] {
             writeFile(dbxfile::kDatabase, "");
             leaveJournal();
             overwriteInPlace(stations(0, 20));
         }},
        {"a record neither old nor new", [] {
             journalOfAChange();
             std::string bytes = kThree;
             bytes.replace(kRecord, kRecord, makeRecord("DL1001", "Edited by hand"));
             overwriteInPlace(bytes);
         }},
        {"a journal no change writes", [] {
             writeFile(dbxfile::kDatabase, kThree);
             writeFile(dbxfile::kJournal, std::string(4096, 'x'));
         }},
    };
}

class Misfits : public Dbxtool, public ::testing::WithParamInterface<size_t> {};

// The journal goes aside under a name that says so, the directory keeps every byte, the user is
// told, check reports it, and the next change works.
TEST_P(Misfits, AreNeverAppliedAndAreMovedAside) {
    misfits().at(GetParam()).make();
    const std::string directory = readFile(dbxfile::kDatabase);
    const Ran list = run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(has(list.err, "quintara.jnl in " + folder.path() + " did not fit quintara.dbx")) << list.err;
    EXPECT_TRUE(has(list.err, "kept as quintara.jnl.refused")) << list.err;
    EXPECT_EQ(readFile(dbxfile::kDatabase), directory);
    EXPECT_FALSE(exists(dbxfile::kJournal));
    EXPECT_TRUE(exists(dbxfile::kRefusedJournal));
    const Ran check = run({"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(has(check.out, "quintara.jnl.refused")) << check.out;
    writeFile("rows.csv", "call,name\nDK9ADD,Added\n");
    EXPECT_EQ(run({"import", "rows.csv"}).status, 0);
    EXPECT_EQ(readFile(dbxfile::kDatabase).substr(0, directory.size() - directory.size() % kRecord),
              directory.substr(0, directory.size() - directory.size() % kRecord));
}

INSTANTIATE_TEST_SUITE_P(Journals, Misfits, ::testing::Range<size_t>(0, misfits().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return dbxtest::caseName(misfits().at(info.param).name);
                         });

// The journal of a change cut short half-way, as the change left the directory (the appended
// record written up to a sector's end): undone.
TEST_F(Dbxtool, AJournalThatFitsIsUndoneWithoutAWord) {
    journalOfAChange();
    std::string bytes = kThree.substr(0, 3 * kRecord) + makeRecord("DK9NEW").substr(0, 1536 - 3 * kRecord);
    bytes.replace(kRecord, kRecord, makeRecord("DL1001", "Changed"));
    overwriteInPlace(bytes);
    const Ran list = run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(readFile(dbxfile::kDatabase), kThree);
    EXPECT_FALSE(exists(dbxfile::kJournal));
    EXPECT_FALSE(exists(dbxfile::kRefusedJournal));
}

// An earlier release's journal named a file of its own choosing and removed it: now nothing
// outside the directory is ever touched.
TEST_F(Dbxtool, AJournalNamingAFileElsewhereTouchesNothing) {
    fs::create_directory("home");
    writeFile("home/thesis.txt", "three years of work");
    fs::create_directory("club");
    writeFile("club/quintara.dbx", kThree);
    writeFile("club/quintara.jnl", journalNaming(folder.path() + "/home/thesis.txt"));
    const Ran list = run({"-C", "club", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(has(list.err, "quintara.jnl")) << list.err;
    EXPECT_EQ(readFile("home/thesis.txt"), "three years of work");
    EXPECT_EQ(readFile("club/quintara.dbx"), kThree);
}

// A journal planted beside twenty shipped stations, saying that the directory did not exist
// before its change and giving the stations' own checksums as the records it appended: the
// list never removes them. Where the journal names all the file holds, its change was made and
// the directory stays; where it names more, undoing the change would remove the stations, and
// the file goes aside, said on standard error and by check, and can be renamed back.
TEST_F(Dbxtool, ARollbackNeverRemovesTheStationsOfADirectory) {
    const std::string shipped = stations(0, 20);
    for (const bool namesMore : {false, true}) {
        SCOPED_TRACE(namesMore ? "the journal names more than the file holds" : "it names all the file holds");
        std::error_code error;
        fs::remove(dbxfile::kDatabase, error);
        leaveJournal({{0, "", shipped + (namesMore ? stations(20, 21) : "")}});
        writeFile(dbxfile::kDatabase, shipped);
        const Ran list = run({"list"});
        EXPECT_FALSE(exists(dbxfile::kJournal));
        if (!namesMore) {
            EXPECT_EQ(list.status, 0) << list.err;
            EXPECT_EQ(list.err, "");
            EXPECT_EQ(readFile(dbxfile::kDatabase), shipped);
            continue;
        }
        EXPECT_TRUE(has(list.err, "moved aside as quintara.dbx.rolled-back")) << list.err;
        EXPECT_TRUE(has(list.err, "20 stations")) << list.err;
        EXPECT_FALSE(exists(dbxfile::kDatabase));
        EXPECT_EQ(readFile(dbxfile::kRolledBack), shipped);
        const Ran check = run({"check"});
        EXPECT_TRUE(has(check.out, "quintara.dbx.rolled-back: a directory moved aside")) << check.out;
        fs::rename(dbxfile::kRolledBack, dbxfile::kDatabase);
        EXPECT_EQ(run({"show", "DL1019"}).status, 0);
    }
}

// Larger than any change can write: refused without being read.
TEST_F(Dbxtool, AJournalLargerThanAnyChangeIsRefusedUnread) {
    writeFile(dbxfile::kDatabase, kThree);
    writeFile(dbxfile::kJournal, "");
    fs::resize_file(dbxfile::kJournal, std::uintmax_t{4} << 30);
    const Ran list = run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(has(list.err, "larger than any change can write")) << list.err;
    EXPECT_EQ(readFile(dbxfile::kDatabase), kThree);
}

struct Unusable {
    const char* name;
    std::function<void()> make;
};

const Unusable kUnusable[] = {
    {"a directory", [] { fs::create_directory(dbxfile::kJournal); }},
#ifndef _WIN32
    {"a link to no file", [] { ASSERT_EQ(symlink("nowhere", dbxfile::kJournal), 0); }},
    {"a FIFO", [] { ASSERT_EQ(mkfifo(dbxfile::kJournal, 0644), 0); }},
    {"a link to a file elsewhere", [] {
         writeFile("../outside-" + std::to_string(getpid()), "not a journal");
         ASSERT_EQ(symlink(("../outside-" + std::to_string(getpid())).c_str(), dbxfile::kJournal), 0);
     }},
#endif
};

void PrintTo(const Unusable& u, std::ostream* out) { *out << u.name; }

class Unusables : public Dbxtool, public ::testing::WithParamInterface<Unusable> {};

// Something under the journal's name that is no plain file: reading goes on with a word about
// it, no change is made and the message says why, check reports it, and it stays as it is.
TEST_P(Unusables, BlockEveryChangeWithAMessageNamingIt) {
    writeFile(dbxfile::kDatabase, kThree);
    writeFile(dbxfile::kUpdate, makeRecord("DK9NEW"));
    writeFile("rows.csv", "call,name\nDK9ADD,Added\n");
    GetParam().make();
    const Ran list = run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(has(list.err, "quintara.jnl in " + folder.path())) << list.err;
    for (const std::vector<std::string>& change : std::vector<std::vector<std::string>>{
             {"merge"}, {"import", "rows.csv"}, {"delete", "--yes", "DL1000"}}) {
        const Ran r = run(change);
        EXPECT_EQ(r.status, 2) << change[0];
        EXPECT_TRUE(has(r.err, "quintara.jnl")) << r.err;
        EXPECT_FALSE(has(r.err, "disk full")) << r.err;
    }
    const Ran check = run({"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(has(check.out, "quintara.jnl")) << check.out;
    EXPECT_EQ(readFile(dbxfile::kDatabase), kThree);
#ifndef _WIN32
    std::remove(("../outside-" + std::to_string(getpid())).c_str());
#endif
}

INSTANTIATE_TEST_SUITE_P(Journals, Unusables, ::testing::ValuesIn(kUnusable),
                         [](const auto& info) { return dbxtest::caseName(info.param.name); });

// A FIFO under the name of any file of the folder: every command ends, and says which file is
// no plain file.
TEST_F(Dbxtool, AFifoNeverHoldsACommand) {
#ifdef _WIN32
    GTEST_SKIP() << kPosixOnly;
#else
    struct Case {
        const char* file;
        std::vector<std::string> command;
        int status;
    };
    const Case cases[] = {
        {dbxfile::kDatabase, {"list"}, 2},        {dbxfile::kDatabase, {"check"}, 2},
        {dbxfile::kDatabase, {"show", "X"}, 2},   {dbxfile::kDatabase, {"merge"}, 2},
        {dbxfile::kDatabase, {"import", "rows.csv"}, 2},
        {dbxfile::kUpdate, {"merge"}, 2},         {dbxfile::kLockFile, {"list"}, 0},
        {dbxfile::kLockFile, {"import", "rows.csv"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.command[0]);
        for (const char* name : {dbxfile::kDatabase, dbxfile::kUpdate, dbxfile::kLockFile}) std::remove(name);
        writeFile("rows.csv", "call,name\nDK9ADD,Added\n");
        writeFile(dbxfile::kDatabase, kThree);
        writeFile(dbxfile::kUpdate, makeRecord("DK9NEW"));
        std::remove(c.file);
        ASSERT_EQ(mkfifo(c.file, 0644), 0);
        const Ran r = run(c.command);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_TRUE(has(r.err, std::string(c.file) + " in " + folder.path() + " is a FIFO")) << r.err;
        }
        if (std::string(c.file) != dbxfile::kDatabase) {
            EXPECT_EQ(readFile(dbxfile::kDatabase), kThree);
        }
        struct stat st {};
        EXPECT_TRUE(lstat(c.file, &st) == 0 && S_ISFIFO(st.st_mode)) << "left as it is";
    }
#endif
}

// A directory kept on another drive, behind a link: the changes reach the file it leads to, and
// the link stays a link; its lock lies beside that file. A link put under the temporary file's
// name leads nowhere.
TEST_F(Dbxtool, ALinkedDirectoryStaysALink) {
#ifdef _WIN32
    GTEST_SKIP() << kPosixOnly;
#else
    mkdir("drive", 0755);
    mkdir("club", 0755);
    writeFile("drive/stations.dbx", kThree);
    ASSERT_EQ(symlink("../drive/stations.dbx", "club/quintara.dbx"), 0);
    writeFile("victim.txt", "keep me");
    ASSERT_EQ(symlink("../victim.txt", "club/temp.dbx"), 0);
    EXPECT_EQ(run({"-C", "club", "delete", "--yes", "DL1001"}).status, 0);
    struct stat st {};
    ASSERT_EQ(lstat("club/quintara.dbx", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile("drive/stations.dbx"), stations(0, 1) + stations(2, 3));
    EXPECT_EQ(readFile("victim.txt"), "keep me");
    writeFile("club/rows.csv", "call,name\nDK9ADD,Added\n");
    EXPECT_EQ(run({"-C", "club", "import", "rows.csv"}).status, 0);
    EXPECT_EQ(readFile("drive/stations.dbx"), stations(0, 1) + stations(2, 3) + station({{0, "DK9ADD"}, {2, "Added"}}));
    for (const char* call : {"DL1000", "DL1002", "DK9ADD"})
        EXPECT_EQ(run({"-C", "club", "delete", "--yes", call}).status, 0);
    ASSERT_EQ(lstat("club/quintara.dbx", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the last station gone, the link still leads to the drive";
    EXPECT_EQ(readFile("drive/stations.dbx"), "");
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator("drive")) beside.insert(entry.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"quintara.lck", "stations.dbx"})) << "the lock beside it, and no copy";
#endif
}

constexpr std::int64_t kLargestWhole = dbxfile::kLargestWhole;

// A sparse directory of this many bytes, its first record a station.
void sparseDirectory(std::int64_t bytes) {
    writeFile(dbxfile::kDatabase, stations(0, 1));
    fs::resize_file(dbxfile::kDatabase, static_cast<std::uintmax_t>(bytes));
}

std::int64_t sizeOfDirectory() {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(dbxfile::kDatabase, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// At the largest size, nothing more is appended: refused before anything is written.
TEST_F(Dbxtool, ADirectoryAtTheLargestSizeTakesNoMoreStations) {
    sparseDirectory(kLargestWhole);
    writeFile("rows.csv", "call,name\nDK9ADD,Added\n");
    writeFile(dbxfile::kUpdate, makeRecord("DK9NEW"));
    for (const std::vector<std::string>& change : std::vector<std::vector<std::string>>{{"import", "rows.csv"},
                                                                                      {"merge"}}) {
        const Ran r = run(change);
        EXPECT_EQ(r.status, 2) << change[0];
        EXPECT_TRUE(has(r.err, "would pass the largest size its record offsets reach")) << r.err;
        EXPECT_EQ(sizeOfDirectory(), kLargestWhole);
    }
    // A change in place still works: the first station's name.
    writeFile("rows.csv", "call,name\nDL1000,Renamed\n");
    EXPECT_EQ(run({"import", "rows.csv"}).status, 0);
    EXPECT_EQ(sizeOfDirectory(), kLargestWhole);
    EXPECT_EQ(field(readFile(dbxfile::kDatabase).substr(0, kRecord), 2), "Renamed");
}

// More rows than the largest directory holds: refused before anything is written, in a folder
// without a directory too.
TEST_F(Dbxtool, AnImportOfMoreRowsThanTheLargestDirectoryHoldsWritesNothing) {
    std::string csv = "call\n";
    for (std::int64_t n = 0; n <= kLargestWhole / std::int64_t{kRecord}; ++n) csv += "a\n";
    writeFile("rows.csv", csv);
    const Ran r = run({"import", "rows.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "line 4902932: more rows than a directory can hold")) << r.err;
    EXPECT_FALSE(exists(dbxfile::kDatabase));
}

// Made elsewhere, past what the offsets reach: read up to there with a warning; no change, and
// nothing cut.
TEST_F(Dbxtool, ADirectoryPastTheLargestSizeIsReadButNeverChanged) {
    sparseDirectory(dbxfile::kLargestLength + 5000);
    const Ran show = run({"show", "DL1000"});
    EXPECT_EQ(show.status, 0);
    EXPECT_TRUE(has(show.err, "more than the 2147483647 bytes its record offsets reach")) << show.err;
    writeFile("rows.csv", "call,name\nDL1000,Renamed\n");
    writeFile(dbxfile::kUpdate, makeRecord("DL1000", "Renamed"));
    for (const std::vector<std::string>& change : std::vector<std::vector<std::string>>{
             {"import", "rows.csv"}, {"merge"}, {"delete", "--yes", ""}, {"delete", "--yes", "DL1000"}}) {
        const Ran r = run(change);
        EXPECT_EQ(r.status, 2) << change[0] << " " << r.err;
        EXPECT_TRUE(has(r.err, "no change is made to it")) << r.err;
        EXPECT_EQ(sizeOfDirectory(), dbxfile::kLargestLength + 5000);
    }
    EXPECT_EQ(readFile(dbxfile::kDatabase).substr(0, kRecord), stations(0, 1));
}

// A folder this user may not read still has its lock: another program's lock is seen, and the
// change waits for it.
TEST_F(Dbxtool, TheLockNeedsNoRightToReadTheFolder) {
#ifdef _WIN32
    GTEST_SKIP() << kPosixOnly;
#else
    if (getuid() != 0) GTEST_SKIP() << "needs another user to run dbxtool as";
    writeFile(dbxfile::kDatabase, kThree);
    writeFile("rows.csv", "call,name\nDK9ADD,Added\n");
    chmod(dbxfile::kDatabase, 0666);
    chmod("rows.csv", 0644);
    chmod(folder.path().c_str(), 0333);  // write and search, no reading
    const int other = open(dbxfile::kLockFile, O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    const Ran locked = run({"--wait", "0.2", "import", "rows.csv"}, true);
    EXPECT_EQ(locked.status, 3) << locked.err;
    close(other);
    const Ran done = run({"import", "rows.csv"}, true);
    EXPECT_EQ(done.status, 0) << done.err;
    chmod(folder.path().c_str(), 0700);
    EXPECT_EQ(readFile(dbxfile::kDatabase), kThree.substr(0, 3 * kRecord) + station({{0, "DK9ADD"}, {2, "Added"}}));
#endif
}

// A directory linked from a folder of this user's into a folder this user may not write, where
// no lock file is: lookups go on, changes are refused with the reason, and nothing is made.
TEST_F(Dbxtool, ALinkIntoAnUnwritableFolderIsReadButNotChanged) {
#ifdef _WIN32
    GTEST_SKIP() << kPosixOnly;
#else
    if (getuid() != 0) GTEST_SKIP() << "needs another user to run dbxtool as";
    mkdir("drive", 0755);
    mkdir("club", 0777);
    writeFile("drive/quintara.dbx", kThree);
    chmod("drive/quintara.dbx", 0666);
    ASSERT_EQ(symlink("../drive/quintara.dbx", "club/quintara.dbx"), 0);
    writeFile("club/rows.csv", "call,name\nDK9ADD,Added\n");
    chmod("club/rows.csv", 0644);
    chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(run({"-C", "club", "show", "DL1000"}, true).status, 0);
    const Ran r = run({"-C", "club", "import", "rows.csv"}, true);
    chmod(folder.path().c_str(), 0700);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "quintara.lck in " + folder.path() + "/drive cannot be made")) << r.err;
    EXPECT_EQ(readFile("drive/quintara.dbx"), kThree);
    EXPECT_FALSE(exists("drive/quintara.lck"));
    EXPECT_FALSE(exists("club/quintara.lck"));
#endif
}

// Where no lock can be had, lookups go on and changes are refused with the reason.
TEST_F(Dbxtool, NoLockNoChange) {
    writeFile(dbxfile::kDatabase, kThree);
    writeFile("rows.csv", "call,name\nDK9ADD,Added\n");
    fs::create_directory(dbxfile::kLockFile);
    EXPECT_EQ(run({"show", "DL1000"}).status, 0);
    const Ran r = run({"import", "rows.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "quintara.lck in " + folder.path() + " is a directory")) << r.err;
    EXPECT_EQ(readFile(dbxfile::kDatabase), kThree);
}

}  // namespace
}  // namespace dbxtooltest
