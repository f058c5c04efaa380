// The dbxtool program among the files a folder holds and the limits a user's shell sets: what an
// export may write over and how, a merge of the directory into itself, a file size limit and the
// signals that end it. Each runs the real program in a child with the signals at their default
// actions, as a shell starts it.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

#include "dbxfile/os.h"
#include "support/dbxtool_fixture.h"
#include "support/licence_files.h"

namespace dbxtooltest {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Windows makes a symbolic link only with a privilege and has no permission bits, FIFOs, device
// nodes, signals or file size limits: the cases that need them are skipped there. What they set
// up still compiles, with these stand-ins, which do nothing.
constexpr const char* kPosixOnly =
    "needs symbolic links, permission bits, FIFOs, device nodes, signals or a file size limit, which Windows lacks";
template <typename Target>
int symlink(const Target&, const char*) {
    return -1;
}
int chmod(const char*, int) { return -1; }
using mode_t = unsigned;

Ended run(const std::vector<std::string>& arguments) { return waitForProgram(startProgram(arguments)); }

// What a folder holds, entry by entry down its subfolders: the kind of each and its bytes. The
// program's own output files are left out.
std::map<std::string, std::string> snapshot(const std::string& folder = ".") {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        const std::string path = e.path().lexically_relative(folder).generic_string();
        if (path == "out.txt" || path == "err.txt") continue;
        entries[path] = e.is_directory() ? "folder" : "file " + readFile(e.path().string());
    }
    return entries;
}
#else
Ended run(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = RLIM_INFINITY) {
    return waitForProgram(startProgram(arguments, fileSizeLimit));
}

// What a folder holds, entry by entry down its subfolders: the kind of each, its permission
// bits, and its bytes or where it links to. The program's own output files are left out.
std::map<std::string, std::string> snapshot(const std::string& folder = ".") {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        const std::string path = e.path().lexically_relative(folder).string();
        if (path == "out.txt" || path == "err.txt") continue;
        struct stat st {};
        lstat(e.path().c_str(), &st);
        std::string& what = entries[path];
        what = std::to_string(st.st_mode & 07777) + " ";
        if (S_ISLNK(st.st_mode)) what += "link to " + fs::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode)) what += "file " + readFile(e.path());
        else if (S_ISDIR(st.st_mode)) what += "folder";
        else what += "type " + std::to_string(st.st_mode & S_IFMT);
    }
    return entries;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}
#endif

// A station folder "club" with a directory and an update file, and a folder "elsewhere".
class OutsideFiles : public Dbxtool {
protected:
    void SetUp() override {
        fs::create_directory("club");
        fs::create_directory("elsewhere");
        writeFile("club/quintara.dbx", join({makeRecord("DK0XYZ", "Hans Beispiel"), makeRecord("DL1ABC", "Erika")}));
        writeFile("club/quintara.upd", makeRecord("DO1NEW", "Neu"));
        ASSERT_EQ(run({"-C", "club", "export"}).status, 0);
        csv = readFile("out.txt");
        ASSERT_NE(csv.find("DK0XYZ,"), std::string::npos);
    }
    std::string csv;  // the club's export
};

// --- the folder's own files ---

// Every command that writes a file the user names, and the words of its refusal. The licence
// files would add a station and list one of the club's callsigns, were the list written.
struct Writer {
    const char* name;
    std::vector<std::string> before, after;  // the arguments around the target
    const char* refusal;
};
const Writer kWriters[] = {
    {"export", {"-C", "club", "export"}, {}, "not exporting into "},
    {"list_inactive", {"-C", "club", "import-licences", "--list-inactive"}, {"l_amat.zip"}, "not writing the list into "},
};

struct OwnFile {
    const char* name;
    const char* target;  // as given in club/
    std::function<void()> plant;
};

void PrintTo(const Writer& writer, std::ostream* os) { *os << writer.name; }
void PrintTo(const OwnFile& c, std::ostream* os) { *os << c.target; }

class WriteOverOwnFile : public OutsideFiles,
                         public ::testing::WithParamInterface<std::tuple<OwnFile, Writer>> {
protected:
    void SetUp() override {
        OutsideFiles::SetUp();
        TestLicence active;
        active.id = 1;
        active.call = "W1NEW";
        active.last = "NEWCOMER";
        TestLicence cancelled = active;
        cancelled.id = 2;
        cancelled.call = "DL1ABC";
        cancelled.status = 'C';
        cancelled.cancelled = "01/02/2024";
        writeFile("club/l_amat.zip", zipArchive(licenceMembers({active, cancelled})));
    }
};

TEST_P(WriteOverOwnFile, IsRefusedAndChangesNothing) {
    const auto& [c, writer] = GetParam();
#ifdef _WIN32
    if (std::string(c.name).find("link") != std::string::npos && !std::string(c.name).starts_with("hard"))
        GTEST_SKIP() << kPosixOnly;
#endif
    if (c.plant) c.plant();
    const auto before = snapshot();
    std::vector<std::string> arguments = writer.before;
    arguments.push_back(c.target);
    arguments.insert(arguments.end(), writer.after.begin(), writer.after.end());
    const Ended ended = run(arguments);
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(readFile("err.txt").find(std::string("dbxtool: ") + writer.refusal + c.target + ": it is "), 0u)
        << readFile("err.txt");
    EXPECT_EQ(readFile("out.txt"), "");
    EXPECT_EQ(snapshot(), before);
}

void plantFile(const char* name) { writeFile(std::string("club/") + name, std::string("the bytes of ") + name); }

// Each own file, there and not there, by another path, through links and hard links.
const OwnFile kOwnFileCases[] = {
    {"directory", "quintara.dbx", {}},
    {"directory_by_another_path", "../club/./quintara.dbx", {}},
    {"update_file", "quintara.upd", {}},
    {"journal_not_there", "quintara.jnl", {}},
    {"journal", "quintara.jnl", [] { plantFile("quintara.jnl"); }},
    {"refused_journal", "quintara.jnl.refused", [] { plantFile("quintara.jnl.refused"); }},
    {"refused_journal_numbered", "quintara.jnl.refused-7", [] { plantFile("quintara.jnl.refused-7"); }},
    {"refused_journal_not_there", "quintara.jnl.refused-2", {}},
    {"deletion_copy_not_there", "temp.dbx", {}},
    {"deletion_copy", "temp.dbx", [] { plantFile("temp.dbx"); }},
    {"lock_file", "quintara.lck", [] { plantFile("quintara.lck"); }},
    {"lock_file_not_there", "quintara.lck", [] { fs::remove("club/quintara.lck"); }},
    {"lock_file_by_another_path", "../club/quintara.lck", [] { plantFile("quintara.lck"); }},
    {"rolled_back_directory", "quintara.dbx.rolled-back", [] { plantFile("quintara.dbx.rolled-back"); }},
    {"rolled_back_directory_numbered_not_there", "quintara.dbx.rolled-back-3", {}},
    {"temporary_file_of_the_directory", ".quintara.dbx.Ab12Cd", [] { plantFile(".quintara.dbx.Ab12Cd"); }},
    {"temporary_file_of_the_update_file_not_there", ".quintara.upd.xY9zQ0", {}},
    {"link_elsewhere_to_directory", "../elsewhere/link.csv",
     [] { symlink("../club/quintara.dbx", "elsewhere/link.csv"); }},
    {"hard_link_elsewhere_to_update_file", "../elsewhere/hard.csv",
     [] { fs::create_hard_link("club/quintara.upd", "elsewhere/hard.csv"); }},
    {"hard_link_elsewhere_to_lock_file", "../elsewhere/hard.lck",
     [] {
         plantFile("quintara.lck");
         fs::create_hard_link("club/quintara.lck", "elsewhere/hard.lck");
     }},
    {"chain_of_links_to_missing_journal", "../elsewhere/first.csv",
     [] {
         symlink("second.csv", "elsewhere/first.csv");
         symlink("../club/quintara.jnl", "elsewhere/second.csv");
     }},
    {"where_a_linked_update_file_leads_not_there", "../elsewhere/update.bin",
     [] {
         fs::remove("club/quintara.upd");
         symlink("../elsewhere/update.bin", "club/quintara.upd");
     }},
    {"lock_file_beside_a_linked_directory", "../elsewhere/quintara.lck",
     [] {
         fs::rename("club/quintara.dbx", "elsewhere/shared.dbx");
         symlink("../elsewhere/shared.dbx", "club/quintara.dbx");
     }},
    {"file_a_linked_directory_leads_to", "../elsewhere/shared.dbx",
     [] {
         fs::rename("club/quintara.dbx", "elsewhere/shared.dbx");
         symlink("../elsewhere/shared.dbx", "club/quintara.dbx");
     }},
};

std::string writeOverOwnFileName(const ::testing::TestParamInfo<std::tuple<OwnFile, Writer>>& info) {
    return std::string(std::get<0>(info.param).name) + "_by_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteOverOwnFile,
                         ::testing::Combine(::testing::ValuesIn(kOwnFileCases), ::testing::ValuesIn(kWriters)),
                         writeOverOwnFileName);

#ifdef _WIN32
// Windows compares names without regard to case and drops the dots and spaces a name ends in; a
// stream of an own file is that file.
const OwnFile kWindowsSpellings[] = {
    {"update_file_in_capitals", "QUINTARA.UPD", {}},
    {"update_file_with_a_trailing_dot", "quintara.upd.", {}},
    {"update_file_with_a_trailing_space", "QUINTARA.UPD ", {}},
    {"journal_not_there_in_capitals", "QUINTARA.JNL", {}},
    {"lock_file_with_dots_and_spaces", "Quintara.Lck. .", {}},
    {"directory_by_another_path_in_capitals", "..\\CLUB\\Quintara.Dbx", {}},
    {"refused_journal_in_capitals", "QUINTARA.JNL.REFUSED-4", [] { plantFile("quintara.jnl.refused-4"); }},
    {"stream_of_the_update_file", "quintara.upd:csv", {}},
};
INSTANTIATE_TEST_SUITE_P(WindowsSpellings, WriteOverOwnFile,
                         ::testing::Combine(::testing::ValuesIn(kWindowsSpellings), ::testing::ValuesIn(kWriters)),
                         writeOverOwnFileName);
#else
TEST_F(OutsideFiles, OtherSpellingsOfOwnFilesAreOtherFilesOnPosix) {
    const auto before = snapshot();
    for (const char* target : {"QUINTARA.UPD", "quintara.upd.", "Quintara.Lck"}) {
        EXPECT_EQ(run({"-C", "club", "export", target}).status, 0) << target << ": " << readFile("err.txt");
        EXPECT_EQ(readFile(std::string("club/") + target), csv);
    }
    auto after = snapshot();
    for (const char* made : {"club/QUINTARA.UPD", "club/quintara.upd.", "club/Quintara.Lck"}) after.erase(made);
    EXPECT_EQ(after, before);
}
#endif

TEST_F(OutsideFiles, MergeOfTheDirectoryIntoItselfIsRefused) {
    // A callsign stored twice would lose its first station to the second.
    const std::string directory =
        join({makeRecord("DK0XYZ", "first"), makeRecord("DL1ABC", "Erika"), makeRecord("DK0XYZ", "second")});
    writeFile("club/quintara.dbx", directory);
    fs::create_hard_link("club/quintara.dbx", "elsewhere/hard.dbx");
#ifdef _WIN32
    const char* const names[] = {"quintara.dbx", "./quintara.dbx", "../elsewhere/hard.dbx"};
#else
    symlink("../club/quintara.dbx", "elsewhere/link.dbx");
    const char* const names[] = {"quintara.dbx", "./quintara.dbx", "../elsewhere/link.dbx", "../elsewhere/hard.dbx"};
#endif
    for (const char* name : names) {
        EXPECT_EQ(run({"-C", "club", "merge", name}).status, 2) << name;
        EXPECT_NE(readFile("err.txt").find("not merging"), std::string::npos) << name << ": " << readFile("err.txt");
        EXPECT_EQ(readFile("club/quintara.dbx"), directory) << name;
    }
    EXPECT_EQ(run({"-C", "club", "merge"}).status, 0) << "the update file still merges";
}

// --- files written whole ---

struct WrittenFile {
    const char* name;
    const char* target;    // as given in club/
    const char* receiver;  // the file the export lands in
    mode_t mode;           // its permission bits afterwards, under umask 027
    std::function<void()> plant;
};

class ExportIntoFile : public OutsideFiles, public ::testing::WithParamInterface<WrittenFile> {};

TEST_P(ExportIntoFile, ReplacesTheFileTheNameLeadsToAndNothingElse) {
    const WrittenFile& c = GetParam();
#ifdef _WIN32
    // No links, and no permission bits under a umask: the file's bytes, and nothing left beside.
    if (std::string(c.name).find("link") != std::string::npos || std::string(c.name).starts_with("planted"))
        GTEST_SKIP() << kPosixOnly;
    if (c.plant) c.plant();
    auto before = snapshot();
    const Ended ended = run({"-C", "club", "export", c.target});
#else
    if (c.plant) c.plant();
    auto before = snapshot();
    const mode_t umaskBefore = umask(027);
    const Ended ended = run({"-C", "club", "export", c.target});
    umask(umaskBefore);
#endif
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(readFile("err.txt"), "");
    EXPECT_EQ(readFile(c.receiver), csv);
#ifndef _WIN32
    EXPECT_TRUE(S_ISREG(modeOf(c.receiver)));
    EXPECT_EQ(modeOf(c.receiver) & 07777, c.mode);
#endif
    auto after = snapshot();
    before.erase(c.receiver);
    after.erase(c.receiver);
    EXPECT_EQ(after, before) << "links stay links, and no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportIntoFile, ::testing::Values(
    WrittenFile{"new_file", "../elsewhere/new.csv", "elsewhere/new.csv", 0640, {}},
    WrittenFile{"new_file_in_station_folder", "members.csv", "club/members.csv", 0640, {}},
    WrittenFile{"plain_file_keeps_its_mode", "../elsewhere/old.csv", "elsewhere/old.csv", 0600,
                [] {
                    writeFile("elsewhere/old.csv", "old");
                    chmod("elsewhere/old.csv", 0600);
                }},
    WrittenFile{"chain_of_relative_links", "../elsewhere/start.csv", "elsewhere/data/end.csv", 0604,
                [] {
                    fs::create_directory("elsewhere/data");
                    writeFile("elsewhere/data/end.csv", "old");
                    chmod("elsewhere/data/end.csv", 0604);
                    symlink("data/hop.csv", "elsewhere/start.csv");  // read against elsewhere/
                    symlink("end.csv", "elsewhere/data/hop.csv");    // read against elsewhere/data/
                }},
    WrittenFile{"absolute_link", "../elsewhere/absolute.csv", "elsewhere/end.csv", 0640,
                [] { symlink((fs::current_path() / "elsewhere/end.csv").c_str(), "elsewhere/absolute.csv"); }},
    WrittenFile{"dangling_link_makes_its_target", "../elsewhere/dangling.csv", "elsewhere/fresh.csv", 0640,
                [] { symlink("fresh.csv", "elsewhere/dangling.csv"); }},
    WrittenFile{"planted_part_file_is_left_alone", "../elsewhere/members.csv", "elsewhere/members.csv", 0640,
                [] {
                    writeFile("elsewhere/victim.txt", "precious");
                    symlink("victim.txt", "elsewhere/members.csv.part");
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutsideFiles, ExportRefusesFoldersAndEndlessLinks) {
#ifdef _WIN32
    const char* const targets[] = {"../elsewhere", "../elsewhere/", "../elsewhere/missing/"};  // no links
#else
    symlink("../elsewhere", "club/folder-link");
    symlink("loop-b", "elsewhere/loop-a");
    symlink("loop-a", "elsewhere/loop-b");
    const char* const targets[] = {"../elsewhere", "folder-link", "../elsewhere/", "../elsewhere/missing/",
                                   "../elsewhere/loop-a"};
#endif
    const auto before = snapshot();
    for (const char* target : targets) {
        EXPECT_EQ(run({"-C", "club", "export", target}).status, 2) << target;
        EXPECT_NE(readFile("err.txt").find("cannot write"), std::string::npos) << target;
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OutsideFiles, ExportToDashIsStandardOutput) {
    EXPECT_EQ(run({"-C", "club", "export", "-"}).status, 0);
    EXPECT_EQ(readFile("out.txt"), csv);
    EXPECT_FALSE(exists("club/-"));
}

// --- files written as they are ---

// Whether the export's temporary file beside "elsewhere/members.csv" shows within 30 s.
bool exportsTemporaryAppears() {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(5)))
        for (const fs::directory_entry& e : fs::directory_iterator("elsewhere"))
            if (e.path().filename().string().starts_with(".members.csv.")) return true;
    return false;
}

#ifdef _WIN32
TEST_F(OutsideFiles, ExportIntoFifoOrDeviceSignalledOrLimited) { GTEST_SKIP() << kPosixOnly; }

// Windows ends a console program with Ctrl+C, Ctrl+Break or the console's closing in place of
// signals. The export is held at the folder's lock, its temporary file made, when Ctrl+Break
// comes: it removes the file and ends as the default handler ends it.
TEST_F(OutsideFiles, AnExportEndedFromItsConsoleRemovesItsTemporaryFile) {
    writeFile("elsewhere/members.csv", "old");
    const auto before = snapshot("elsewhere");
    const dbxfile::os::File folder(dbxfile::os::open("club/quintara.lck", dbxfile::os::ReadWrite | dbxfile::os::Create));
    ASSERT_TRUE(dbxfile::os::lock(folder.get(), true, false));  // another program's lock
    AllocConsole();  // the console the export shares, unless this program has one
    const Program program =
        startProgram({"-C", "club", "--wait", "60", "export", "../elsewhere/members.csv"}, "out.txt", "err.txt", true);
    ASSERT_NE(program, nullptr);
    const bool tempSeen = exportsTemporaryAppears();
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(static_cast<HANDLE>(program)));
    if (!sent) killProgram(program);
    const Ended ended = waitForProgram(program);
    if (!sent) GTEST_SKIP() << "no console here to send Ctrl+Break through (Wine refuses it without a console window)";
    ASSERT_TRUE(tempSeen) << "the export made no temporary file: " << readFile("err.txt");
    EXPECT_EQ(static_cast<DWORD>(ended.status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(snapshot("elsewhere"), before);
}
#else
TEST_F(OutsideFiles, ExportIntoFifoWritesIntoIt) {
    ASSERT_EQ(mkfifo("elsewhere/pipe", 0644), 0);
    symlink("pipe", "elsewhere/pipe-link");
    for (const char* target : {"../elsewhere/pipe", "../elsewhere/pipe-link"}) {
        const int reader = open("elsewhere/pipe", O_RDONLY | O_NONBLOCK);  // the export is smaller than its buffer
        ASSERT_GE(reader, 0);
        EXPECT_EQ(run({"-C", "club", "export", target}).status, 0) << target;
        std::string got(csv.size() + 100, '\0');
        const ssize_t n = read(reader, got.data(), got.size());
        close(reader);
        EXPECT_EQ(got.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), csv) << target;
        EXPECT_TRUE(S_ISFIFO(modeOf("elsewhere/pipe")));
        EXPECT_TRUE(S_ISLNK(modeOf("elsewhere/pipe-link")));
    }
}

// A device node in the test's folder, so that nothing under /dev is at stake when root runs the
// test; an ordinary user, who can make none, gets the system's, which that user cannot replace.
std::string deviceLike(const char* system, dev_t device) {
    if (geteuid() != 0) return system;
    const std::string node = (fs::current_path() / "elsewhere" / fs::path(system).filename()).string();
    if (mknod(node.c_str(), S_IFCHR | 0666, device) != 0) return {};
    const int fd = open(node.c_str(), O_WRONLY);  // a folder mounted nodev opens none
    if (fd < 0) return {};
    close(fd);
    return node;
}

TEST_F(OutsideFiles, ExportIntoDeviceWritesIntoItAndReportsItsErrors) {
    const std::string null = deviceLike("/dev/null", makedev(1, 3));
    const std::string full = deviceLike("/dev/full", makedev(1, 7));
    if (null.empty() || full.empty()) GTEST_SKIP() << "no device nodes can be made in " << fs::current_path();
    EXPECT_EQ(run({"-C", "club", "export", null}).status, 0);
    EXPECT_EQ(readFile("err.txt"), "");
    EXPECT_EQ(run({"-C", "club", "export", full}).status, 2);
    EXPECT_NE(readFile("err.txt").find("cannot write " + full + ": No space left on device"), std::string::npos)
        << readFile("err.txt");
    EXPECT_TRUE(S_ISCHR(modeOf(null)));
    EXPECT_TRUE(S_ISCHR(modeOf(full)));
    for (const fs::directory_entry& e : fs::directory_iterator("elsewhere"))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "left behind: " << e.path();
}

// --- signals and limits ---

class ExportSignalled : public OutsideFiles, public ::testing::WithParamInterface<int> {};

// The export is held at the folder's lock, its temporary file made, when the signal comes.
TEST_P(ExportSignalled, RemovesItsTemporaryFileAndDiesOfTheSignal) {
    const int signal = GetParam();
    writeFile("elsewhere/members.csv", "old");
    const auto before = snapshot("elsewhere");
    const int folder = open("club/quintara.lck", O_RDWR | O_CREAT, 0644);  // another program's lock
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    const pid_t pid = startProgram({"-C", "club", "--wait", "60", "export", "../elsewhere/members.csv"});
    const bool tempSeen = exportsTemporaryAppears();
    kill(pid, signal);
    const Ended ended = waitForProgram(pid);
    close(folder);
    ASSERT_TRUE(tempSeen) << "the export made no temporary file: " << readFile("err.txt");
    EXPECT_EQ(ended.signal, signal) << "exit status " << ended.status;
    EXPECT_EQ(snapshot("elsewhere"), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, ExportSignalled, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

struct LimitedChange {
    const char* name;
    std::vector<std::string> arguments;
};

class ChangeUnderFileSizeLimit : public Dbxtool, public ::testing::WithParamInterface<LimitedChange> {};

// Ten stations, and a limit at half of them: the import and the merge change the third station
// and then cannot add one more, and undo that change; the deletion cannot write its copy.
// SIGXFSZ is at its default action, as a shell leaves it.
TEST_P(ChangeUnderFileSizeLimit, FailsWithAMessageAndLeavesTheDirectory) {
    std::vector<std::string> stations;
    for (int i = 0; i < 10; ++i) stations.push_back(makeRecord("DL" + std::to_string(i) + "AB", "station", 's'));
    const std::string directory = join(stations);
    writeFile("quintara.dbx", directory);
    writeFile("quintara.upd", makeRecord("DL2AB", "changed") + makeRecord("DK9NEW", "newcomer"));
    writeFile("new.csv", "call,name\nDL2AB,changed\nDK9NEW,newcomer\n");
    const Ended ended = run(GetParam().arguments, 5 * kRecord);
    EXPECT_EQ(ended.status, 2) << "signal " << ended.signal;
    EXPECT_NE(readFile("err.txt").find("could not be written"), std::string::npos) << readFile("err.txt");
    EXPECT_EQ(readFile("quintara.dbx"), directory);
    EXPECT_FALSE(exists("quintara.jnl"));
    EXPECT_FALSE(exists("temp.dbx"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeUnderFileSizeLimit, ::testing::Values(
    LimitedChange{"import", {"import", "new.csv"}},
    LimitedChange{"merge", {"merge"}},
    LimitedChange{"delete", {"delete", "--yes", "DL3AB"}}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace dbxtooltest
