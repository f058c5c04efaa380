// WinExec: starts another program directly, without a shell and without waiting for it.
//
// The command line is split into words at blanks and tabs; double quotes group a word and
// nothing else is interpreted, so text taken from the user's data (a file name, a callsign)
// cannot turn into a command. The program is looked up in this program's own folder, then in
// the absolute entries of PATH; never in the current directory, where the user's data lies,
// and a relative path is refused for the same reason. An absolute path is taken as it stands.
//
// The program is started as a grandchild: the child forks it and exits at once, so we reap
// the child right away and the program, reparented away from us, never becomes our zombie.
// A close-on-exec pipe carries an exec failure back; it reaches end of file when exec worked.
#include <windows.h>

#include "core/ansi.h"
#include "testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Windows' answers: above 31 when started, 2 for "file not found", 0 for "out of resources".
constexpr unsigned char kStarted = 33;
constexpr unsigned char kNotFound = 2;
constexpr unsigned char kFailed = 0;

std::string& programFolderSetting() {
    static std::string folder;
    return folder;
}

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;  // so that "" is a word of its own, if an empty one
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

bool isExecutableFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ownFolder() {
    if (!programFolderSetting().empty()) return programFolderSetting();
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

// PATH's absolute entries only: an empty entry, "." or any relative one means the current
// directory, or a place relative to it.
std::vector<std::string> absolutePathEntries() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    std::vector<std::string> entries;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (entry.starts_with('/')) entries.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return entries;
}

// The file to run for the program word, or "" when there is none.
std::string findProgram(const std::string& name, bool inOwnFolder) {
    if (name.find('/') != std::string::npos)
        return name.starts_with('/') && isExecutableFile(name) ? name : std::string();
    if (name.empty()) return {};
    std::vector<std::string> folders;
    if (inOwnFolder) folders.push_back(ownFolder());
    for (auto& entry : absolutePathEntries()) folders.push_back(std::move(entry));
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

void report(int fd, unsigned char code) {
    while (write(fd, &code, 1) < 0 && errno == EINTR) {
    }
}

// Runs in the child of a process that may have other threads: only async-signal-safe calls.
// The program gets a session of its own, every signal at its default and none blocked (an
// ignored SIGPIPE or SIGCHLD would otherwise survive exec), and no descriptor of ours beyond
// the standard streams.
[[noreturn]] void runChild(const char* path, char* const* argv, int reportFd, const sigset_t& noSignals,
                           const struct sigaction& byDefault) {
    setsid();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &byDefault, nullptr);
    sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    const pid_t grandchild = fork();
    if (grandchild < 0) {
        report(reportFd, kFailed);
        _exit(1);
    }
    if (grandchild > 0) _exit(0);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // the report pipe stays open until exec
    execv(path, argv);
    report(reportFd, kNotFound);
    _exit(127);
}

// The child exits as soon as it has forked; the pipe then reaches end of file when the
// grandchild's exec closed it, or carries the code of what went wrong.
UINT collectResult(pid_t child, int reportFd) {
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    unsigned char code = kStarted;
    ssize_t got;
    while ((got = read(reportFd, &code, 1)) < 0 && errno == EINTR) {
    }
    if (got == 1) return code;
    // Started, unless the child died before it could fork. (With SIGCHLD ignored here the
    // system reaps the child itself and there is no status to look at.)
    return waited < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? kStarted : kFailed;
}

UINT launch(const std::string& path, const std::vector<std::string>& words) {
    // Everything the child needs is made here: after fork it may not allocate.
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return kFailed;
    const pid_t child = fork();
    if (child == 0) runChild(path.c_str(), argv.data(), pipeFds[1], noSignals, byDefault);
    close(pipeFds[1]);
    const UINT result = child < 0 ? kFailed : collectResult(child, pipeFds[0]);
    close(pipeFds[0]);
    return result;
}

}  // namespace

UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
    (void)uCmdShow;  // the other program's window is its own affair
    if (!lpCmdLine) return kFailed;
    std::vector<std::string> words = splitCommandLine(lpCmdLine);
    if (words.empty()) return kFailed;
    // "Start" hands a document to the desktop's opener, as Windows' start command does.
    const bool start = win16::compareAnsiNoCase(words.front(), "Start") == 0;
    if (start) words.front() = "xdg-open";
    const std::string path = findProgram(words.front(), !start);
    if (path.empty()) return kNotFound;
    return launch(path, words);
}

namespace win16 {

void setProgramFolder(const std::string& folder) {
    std::error_code error;
    // Made absolute now, so that a later change of directory cannot move it.
    programFolderSetting() = folder.empty() ? std::string() : fs::absolute(folder, error).string();
}

}  // namespace win16
