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
//
// "Start DOCUMENT" hands the document to the desktop's opener, xdg-open. A web page of the
// current folder goes to the layer's own help window instead when the desktop has no program
// that shows web pages, or when the opener fails at once; for that the opener is watched for a
// few seconds by the child between us and it, which then reports whether the opener exited.
// WinExec itself never waits: the report is taken from the event loop.
#include <windows.h>

#include <QSocketNotifier>

#include "core/ansi.h"
#include "kernel/start.h"
#include "testing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace win16 {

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

}  // namespace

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

namespace {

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

// Everything a child needs is made before fork: after it the child may not allocate.
struct ChildSetup {
    explicit ChildSetup(const std::vector<std::string>& words) {
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        sigemptyset(&noSignals);
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
    }
    std::vector<char*> argv;
    sigset_t noSignals;
    struct sigaction byDefault{};
};

// The children below run in a process that may have other threads: only async-signal-safe
// calls. The program gets a session of its own, every signal at its default and none blocked
// (an ignored SIGPIPE or SIGCHLD would otherwise survive exec), and no descriptor of ours
// beyond the standard streams.
void startSession(const ChildSetup& setup) {
    setsid();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &setup.byDefault, nullptr);
    sigprocmask(SIG_SETMASK, &setup.noSignals, nullptr);
}

[[noreturn]] void runChild(const char* path, int reportFd, const ChildSetup& setup) {
    startSession(setup);
    const pid_t grandchild = fork();
    if (grandchild < 0) {
        report(reportFd, kFailed);
        _exit(1);
    }
    if (grandchild > 0) _exit(0);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // the report pipe stays open until exec
    execv(path, setup.argv.data());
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
    const ChildSetup setup(words);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return kFailed;
    const pid_t child = fork();
    if (child == 0) runChild(path.c_str(), pipeFds[1], setup);
    close(pipeFds[1]);
    const UINT result = child < 0 ? kFailed : collectResult(child, pipeFds[0]);
    close(pipeFds[0]);
    return result;
}

// What the watching child reports of the opener.
constexpr char kOpened = 'o';        // exited with success within the watch
constexpr char kFailedAtOnce = 'f';  // could not be started, or exited with failure within the watch
constexpr char kStillRunning = 'r';  // still running when the watch ended: a browser at work
// Long enough for a browser that refuses to start to say so through xdg-open, on a busy machine.
constexpr int kWatchSteps = 150;
constexpr long kWatchStepNanoseconds = 20'000'000;

char watchBriefly(pid_t program) {
    const timespec step{0, kWatchStepNanoseconds};
    for (int steps = 0; steps < kWatchSteps; ++steps) {
        int status = 0;
        const pid_t done = waitpid(program, &status, WNOHANG);
        if (done == program) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kOpened : kFailedAtOnce;
        if (done < 0 && errno != EINTR) break;
        nanosleep(&step, nullptr);
    }
    return kStillRunning;
}

// Closes every descriptor above the standard streams but `kept`.
void closeAllBut(int kept) {
    if (kept > 3) close_range(3, static_cast<unsigned>(kept) - 1, 0);
    close_range(static_cast<unsigned>(kept) + 1, ~0U, 0);
}

// The child between us and a watched program, in a process of its own as runChild's: it starts
// the program, then holds on to nothing of ours but the report pipe while it watches.
[[noreturn]] void runWatcher(const char* path, int reportFd, const ChildSetup& setup) {
    startSession(setup);
    const pid_t program = fork();
    if (program == 0) {
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execv(path, setup.argv.data());
        _exit(127);
    }
    closeAllBut(reportFd);
    report(reportFd, static_cast<unsigned char>(program < 0 ? kFailedAtOnce : watchBriefly(program)));
    _exit(0);
}

// A watched start whose report has not been taken yet.
struct WatchedStart {
    pid_t watcher = -1;
    int reportFd = -1;
    std::function<void()> onFailure;
    std::unique_ptr<QSocketNotifier> notifier;
};

std::vector<std::unique_ptr<WatchedStart>>& watchedStarts() {
    static std::vector<std::unique_ptr<WatchedStart>> starts;
    return starts;
}

// Takes the report (the watcher writes it within its watch, then exits) and reaps the watcher.
// Returns whether the program failed at once.
bool takeReport(WatchedStart& start) {
    unsigned char outcome = kStillRunning;
    while (read(start.reportFd, &outcome, 1) < 0 && errno == EINTR) {
    }
    while (waitpid(start.watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(start.reportFd);
    return outcome == kFailedAtOnce;
}

void finishWatch(WatchedStart* start) {
    auto& starts = watchedStarts();
    for (auto it = starts.begin(); it != starts.end(); ++it) {
        if (it->get() != start) continue;
        std::unique_ptr<WatchedStart> taken = std::move(*it);
        starts.erase(it);
        taken->notifier->setEnabled(false);
        taken->notifier.release()->deleteLater();  // it may be the sender of this very call
        if (takeReport(*taken) && taken->onFailure) taken->onFailure();
        return;
    }
}

// Starts the program as launch does, with the watcher in place of the child that exits at
// once; onFailure runs from the event loop when the program fails at once.
UINT launchWatched(const std::string& path, const std::vector<std::string>& words, std::function<void()> onFailure) {
    const ChildSetup setup(words);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return kFailed;
    const pid_t watcher = fork();
    if (watcher == 0) runWatcher(path.c_str(), pipeFds[1], setup);
    close(pipeFds[1]);
    if (watcher < 0) {
        close(pipeFds[0]);
        return kFailed;
    }
    auto start = std::make_unique<WatchedStart>();
    start->watcher = watcher;
    start->reportFd = pipeFds[0];
    start->onFailure = std::move(onFailure);
    start->notifier = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(start->notifier.get(), &QSocketNotifier::activated,
                     [raw = start.get()] { finishWatch(raw); });
    watchedStarts().push_back(std::move(start));
    return kStarted;
}

// Runs in the child: the program's output goes to the pipe, its input and errors to /dev/null.
[[noreturn]] void runQueried(const char* path, int outputFd, int nullFd, const ChildSetup& setup) {
    startSession(setup);
    dup2(nullFd, STDIN_FILENO);
    dup2(outputFd, STDOUT_FILENO);
    dup2(nullFd, STDERR_FILENO);
    close_range(3, ~0U, 0);
    execv(path, setup.argv.data());
    _exit(127);
}

using Clock = std::chrono::steady_clock;
constexpr std::size_t kLargestOutput = 64 * 1024;

// Reads to end of file, keeping at most kLargestOutput bytes; false when the deadline came first.
bool readUntilEnd(int fd, Clock::time_point deadline, std::string& output) {
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        output.append(buffer, std::min(static_cast<std::size_t>(got), kLargestOutput - output.size()));
    }
}

// Whether the child exited by the deadline (or was reaped by the system, SIGCHLD being ignored).
bool exitedBy(pid_t child, Clock::time_point deadline) {
    for (;;) {
        const pid_t done = waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// "Start" hands a document to the desktop's opener, as Windows' start command does; a page the
// help window can show goes there when the desktop cannot show it.
UINT startDocument(std::vector<std::string> words) {
    words.front() = "xdg-open";
    const std::string opener = findOnPath(words.front());
    const std::optional<std::string> page = words.size() == 2 ? showablePage(words[1]) : std::nullopt;
    if (!page) return opener.empty() ? kNotFound : launch(opener, words);
    if (opener.empty() || desktopPageViewer() == PageViewer::Missing) {
        showHelpPage(*page);
        return kStarted;
    }
    return launchWatched(opener, words, [path = *page] { showHelpPage(path); });
}

UINT execute(LPCSTR commandLine) {
    if (!commandLine) return kFailed;
    std::vector<std::string> words = splitCommandLine(commandLine);
    if (words.empty()) return kFailed;
    if (compareAnsiNoCase(words.front(), "Start") == 0) return startDocument(std::move(words));
    const std::string path = findProgram(words.front(), true);
    if (path.empty()) return kNotFound;
    return launch(path, words);
}

}  // namespace

std::string findOnPath(const std::string& name) { return findProgram(name, false); }

std::optional<std::string> outputOf(const std::string& path, const std::vector<std::string>& words,
                                    std::chrono::milliseconds limit) {
    const ChildSetup setup(words);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = nullFd < 0 ? -1 : fork();
    if (child == 0) runQueried(path.c_str(), pipeFds[1], nullFd, setup);
    close(pipeFds[1]);
    if (nullFd >= 0) close(nullFd);
    if (child < 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }
    const Clock::time_point deadline = Clock::now() + limit;
    std::string output;
    const bool finished = readUntilEnd(pipeFds[0], deadline, output) && exitedBy(child, deadline);
    close(pipeFds[0]);
    if (finished) return output;
    kill(-child, SIGKILL);  // its session's process group: whatever it started goes with it
    kill(child, SIGKILL);   // in case it had not made its session yet
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

void settleStartedDocuments() {
    while (!watchedStarts().empty()) finishWatch(watchedStarts().front().get());
}

void setProgramFolder(const std::string& folder) {
    std::error_code error;
    // Made absolute now, so that a later change of directory cannot move it.
    programFolderSetting() = folder.empty() ? std::string() : fs::absolute(folder, error).string();
}

}  // namespace win16

UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
    (void)uCmdShow;  // the other program's window is its own affair
    return win16::execute(lpCmdLine);
}
