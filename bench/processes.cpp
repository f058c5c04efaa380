/*
 * Launches child processes with fork and exec and measures them from outside through /proc. The
 * idle measurement chains two waits: inotify first reports that the database file was closed after
 * reading, then the child's tick count is polled until it stops changing. Figures are taken while
 * the child still runs, and only then is it ended and reaped.
 */
#include "processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "dbxfile/record.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace

pid_t start(const std::vector<std::string>& words, bool offscreen, int out) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out >= 0 ? out : null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (offscreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
}

long long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or brackets, so fields are
    // counted from the last one.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    long long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

ProgramRun runProgramToIdle(const std::string& program) {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Set before the child starts, so that even a very quick read and close is caught.
    inotify_add_watch(watch, ".", IN_CLOSE_NOWRITE);
    const auto began = Clock::now();
    const pid_t pid = start({program}, true);
    bool listed = false;
    while (!listed && Clock::now() - began < std::chrono::seconds(120)) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0) continue;
        alignas(inotify_event) char events[4096];
        const ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::strcmp(event->name, dbxfile::kDatabase) == 0) listed = true;
            // Events vary in length: len counts the name with its padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    constexpr auto kQuiet = std::chrono::milliseconds(150);
    long long ticks = cpuTicks(pid);
    auto lastBusy = Clock::now();
    // Each change in ticks restarts the 150 ms wait. If the last change is seen at 900 ms, the
    // loop ends near 1050 ms but 900 is reported.
    while (Clock::now() - lastBusy < kQuiet) {
        usleep(2000);
        const long long now = cpuTicks(pid);
        if (now != ticks) {
            ticks = now;
            lastBusy = Clock::now();
        }
    }
    const ProgramRun run{std::chrono::duration<double, std::milli>(lastBusy - began).count(),
                         static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)),
                         residentMegabytes(pid)};
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

}  // namespace bench
