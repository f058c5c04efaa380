#include <windows.h>

#include "testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets its own tree: work/ (the current directory, where the user's data would
// be), prog/ (the program's folder), bin/ (on PATH) and out/ (what started programs write).
class WinExecTest : public testing::Test {
protected:
    void SetUp() override {
        previousDir_ = fs::current_path();
        if (const char* path = std::getenv("PATH")) previousPath_ = path;
        std::string templ = (fs::temp_directory_path() / "winexec_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root_ = fs::canonical(templ);
        for (const char* sub : {"work", "prog", "bin", "out"}) fs::create_directory(root_ / sub);
        fs::current_path(root_ / "work");
        setPath((root_ / "bin").string() + ":/usr/bin:/bin");
        win16::setProgramFolder((root_ / "prog").string());
    }
    void TearDown() override {
        win16::setProgramFolder("");
        setenv("PATH", previousPath_.c_str(), 1);
        fs::current_path(previousDir_);
        fs::remove_all(root_);
    }

    static void setPath(const std::string& path) { setenv("PATH", path.c_str(), 1); }

    static void writeScript(const fs::path& file, const std::string& body, fs::perms perms = fs::perms(0755)) {
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, perms);
    }

    fs::path out(const std::string& name) const { return root_ / "out" / name; }

    // A program that writes its current directory, then its arguments, one a line, to out/tag.
    void writeRecorder(const fs::path& file, const std::string& tag) const {
        const std::string target = out(tag).string();
        writeScript(file, "{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + target +
                              ".tmp' && mv '" + target + ".tmp' '" + target + "'\n");
    }

    static bool waitForFile(const fs::path& file) {
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(file)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static std::vector<std::string> readLines(const fs::path& file) {
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // What the recorder wrote to out/tag, less the directory line, which must be ours.
    std::vector<std::string> recordedArguments(const std::string& tag) const {
        if (!waitForFile(out(tag))) return {"<the program did not run>"};
        std::vector<std::string> lines = readLines(out(tag));
        fs::remove(out(tag));
        if (lines.empty() || lines.front() != (root_ / "work").string()) return {"<wrong directory>"};
        lines.erase(lines.begin());
        return lines;
    }

    fs::path previousDir_;
    std::string previousPath_;
    fs::path root_;
};

using Words = std::vector<std::string>;

TEST_F(WinExecTest, FindsTheProgramInItsOwnFolderBeforePath) {
    writeRecorder(root_ / "prog" / "rec", "prog");
    writeRecorder(root_ / "bin" / "rec", "bin");
    EXPECT_EQ(WinExec("rec alpha beta", SW_SHOW), 33);
    EXPECT_EQ(recordedArguments("prog"), (Words{"alpha", "beta"}));
    EXPECT_FALSE(fs::exists(out("bin")));
}

TEST_F(WinExecTest, FindsTheProgramOnPath) {
    writeRecorder(root_ / "bin" / "rec", "bin");
    EXPECT_EQ(WinExec("rec one", SW_SHOWNORMAL), 33);
    EXPECT_EQ(recordedArguments("bin"), (Words{"one"}));
}

TEST_F(WinExecTest, TakesAnAbsolutePathAsItStandsButRefusesARelativeOne) {
    fs::create_directory("sub");
    writeRecorder(root_ / "work" / "sub" / "rec", "sub");
    EXPECT_EQ(WinExec((root_ / "work" / "sub" / "rec").string().append(" x").c_str(), SW_SHOW), 33);
    EXPECT_EQ(recordedArguments("sub"), (Words{"x"}));
    EXPECT_EQ(WinExec("sub/rec y", SW_SHOW), 2);
    EXPECT_EQ(WinExec("./sub/rec y", SW_SHOW), 2);
}

TEST_F(WinExecTest, NeverRunsAProgramPlantedInTheCurrentDirectory) {
    fs::create_directory("sub");
    for (const fs::path& file : {root_ / "work" / "planted", root_ / "work" / "sub" / "planted"})
        writeScript(file, "touch '" + out("pwned").string() + "'\n");
    const std::string bin = (root_ / "bin").string();
    for (const std::string& path : {bin + ":/usr/bin:/bin", ".:" + bin, ":" + bin, bin + "::/bin", bin + ":",
                                    "sub:" + bin, "./sub:" + bin}) {
        setPath(path);
        EXPECT_EQ(WinExec("planted", SW_SHOW), 2) << path;
    }
    EXPECT_EQ(WinExec("./planted", SW_SHOW), 2);
    EXPECT_FALSE(fs::exists(out("pwned")));
}

TEST_F(WinExecTest, PassesShellCharactersLiterally) {
    writeRecorder(root_ / "prog" / "rec", "rec");
    std::ofstream("existing.txt");  // what '*' would expand to
    EXPECT_EQ(WinExec("rec ; $(touch pwned) | & > * `touch pwned2` $HOME 'q' a&&b", SW_SHOW), 33);
    EXPECT_EQ(recordedArguments("rec"),
              (Words{";", "$(touch", "pwned)", "|", "&", ">", "*", "`touch", "pwned2`", "$HOME", "'q'", "a&&b"}));
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().filename(), "existing.txt");  // nothing else appeared
    EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(WinExecTest, SplitsAtBlanksAndTabsAndGroupsQuotedWords) {
    writeRecorder(root_ / "prog" / "rec", "rec");
    const std::pair<const char*, Words> cases[] = {
        {"rec \"two words\" \"\" plain", {"two words", "", "plain"}},
        {"  rec\ta\t\t b  ", {"a", "b"}},
        {"rec x\"y z\"w", {"xy zw"}},
        {"\"rec\" \"a\"", {"a"}},
        {"rec \"open to the end", {"open to the end"}},
        {"rec", {}},
    };
    for (const auto& [line, words] : cases) {
        EXPECT_EQ(WinExec(line, SW_SHOW), 33) << line;
        EXPECT_EQ(recordedArguments("rec"), words) << line;
    }
}

TEST_F(WinExecTest, StartHandsTheDocumentToXdgOpen) {
    writeRecorder(root_ / "bin" / "xdg-open", "opener");
    writeRecorder(root_ / "prog" / "Start", "decoy");
    const std::pair<const char*, Words> cases[] = {
        {"Start doc.htm", {"doc.htm"}},
        {"start doc.htm", {"doc.htm"}},
        {"START \"my doc.htm\"", {"my doc.htm"}},
    };
    for (const auto& [line, words] : cases) {
        EXPECT_EQ(WinExec(line, SW_SHOW), 33) << line;
        EXPECT_EQ(recordedArguments("opener"), words) << line;
    }
    EXPECT_FALSE(fs::exists(out("decoy")));
}

TEST_F(WinExecTest, ReturnsWhileTheProgramRunsAndLeavesNoChildBehind) {
    // The program waits (boundedly) for a file that the test writes only once WinExec is back.
    const std::string go = out("go").string(), done = out("done").string();
    writeScript(root_ / "prog" / "slow",
                "i=0; while [ ! -e '" + go + "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
                "if [ -e '" + go + "' ]; then echo released; else echo timeout; fi > '" + done + ".tmp'\n"
                "mv '" + done + ".tmp' '" + done + "'\n");
    ASSERT_EQ(WinExec("slow", SW_SHOW), 33);
    EXPECT_FALSE(fs::exists(done));
    // Neither the running program nor the helper that forked it is a child of ours.
    int status = 0;
    pid_t waited = waitpid(-1, &status, WNOHANG);
    int error = errno;
    EXPECT_EQ(waited, -1);
    EXPECT_EQ(error, ECHILD);

    std::ofstream(out("go"));
    ASSERT_TRUE(waitForFile(done));
    EXPECT_EQ(readLines(done), Words{"released"});
    waited = waitpid(-1, &status, WNOHANG);
    error = errno;
    EXPECT_EQ(waited, -1);
    EXPECT_EQ(error, ECHILD);
}

// What /proc/<pid>/status says of a started program's signals, as "SigBlk:..." lines.
// The blocked and ignored signals among the classic ones (1 to 31), as "SigBlk: <hex>" lines.
// The C library keeps two real-time signals for itself, which nobody can reset; a parent that
// ignored them passes that on, so they are left out.
Words signalLines(const fs::path& status) {
    Words lines;
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("SigBlk:") && !line.starts_with("SigIgn:")) continue;
        unsigned long long mask = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16) & 0x7FFFFFFFull;
        char hex[32];
        std::snprintf(hex, sizeof hex, "%08llx", mask);
        lines.push_back(line.substr(0, 7) + " " + hex);
    }
    return lines;
}

TEST_F(WinExecTest, TheProgramStartsCleanInASessionOfItsOwn) {
    // Our oddities that must not carry over: an ignored SIGPIPE, a blocked SIGUSR1, and a
    // descriptor without close-on-exec.
    const auto oldPipe = signal(SIGPIPE, SIG_IGN);
    sigset_t usr1, oldMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &oldMask);
    const int fd = open("/dev/null", O_RDONLY);
    const bool haveFd37 = dup2(fd, 37) == 37;

    // cp reports on itself (a shell would clear the mask first); the script on the rest.
    const UINT cpRc = WinExec(("cp /proc/self/status " + out("status").string()).c_str(), SW_SHOW);
    writeScript(root_ / "prog" / "env",
                "{ [ -e /proc/self/fd/37 ] && echo fd37 open || echo fd37 closed;"
                " cut -d' ' -f6 /proc/$$/stat; } > '" + out("env.tmp").string() + "'\n"
                "mv '" + out("env.tmp").string() + "' '" + out("env").string() + "'\n");
    const UINT envRc = WinExec("env", SW_SHOW);
    close(37);
    close(fd);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    signal(SIGPIPE, oldPipe);

    ASSERT_TRUE(haveFd37);
    ASSERT_EQ(cpRc, 33);
    ASSERT_EQ(envRc, 33);
    ASSERT_TRUE(waitForFile(out("env")));
    const Words lines = readLines(out("env"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "fd37 closed");
    EXPECT_NE(lines[1], std::to_string(getsid(0)));
    ASSERT_TRUE(waitForFile(out("status")));
    // cp may still be writing: wait for both lines (bounded), then look.
    Words signals;
    for (int i = 0; i < 500 && signals.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signals = signalLines(out("status"));
    }
    EXPECT_EQ(signals, (Words{"SigBlk: 00000000", "SigIgn: 00000000"}));
}

TEST_F(WinExecTest, ReportsWhatCouldNotBeStarted) {
    writeScript(root_ / "prog" / "noexec", "exit 0\n", fs::perms(0644));
    writeScript(root_ / "prog" / "badinterp", "exit 0\n");
    std::ofstream(root_ / "prog" / "badinterp") << "#!/nonexistent/interpreter\n";  // exec itself fails
    fs::create_directory(root_ / "prog" / "adir");
    const std::pair<const char*, UINT> cases[] = {
        {"nosuch arg", 2}, {"noexec", 2}, {"badinterp", 2}, {"adir", 2},
        {"/nonexistent/prog", 2}, {"\"\" arg", 2}, {"", 0}, {" \t ", 0},
    };
    for (const auto& [line, rc] : cases) EXPECT_EQ(WinExec(line, SW_SHOW), rc) << line;
    EXPECT_EQ(WinExec(nullptr, SW_SHOW), 0);
}

}  // namespace
