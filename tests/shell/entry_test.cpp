// The real program, started as a user's shell starts it: under a file size limit, with SIGXFSZ at
// its default action, a write past the limit fails as any other write does, as on Windows, and
// the program goes on instead of ending without a word.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/station_files.h"
#include "dbxfile/testing.h"

namespace {

using namespace dbxtest;

// A change of the directory's last station whose process died half-way, after it wrote `newBytes`
// over `oldBytes` at `at`: its journal stays, and the next operation of any instance undoes the
// change by writing the old bytes back.
bool leaveJournalOfChangeAt(std::int32_t at, const std::string& oldBytes, const std::string& newBytes) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open("quintara.dbx", O_RDWR);
        dbxfile::PlantedJournal journal(fd);
        journal.keep(at, oldBytes.data(), newBytes.data(), oldBytes.size());
        if (journal.sync() != dbxfile::Status::Done) _exit(1);
        _exit(pwrite(fd, newBytes.data(), newBytes.size(), at) == static_cast<ssize_t>(newBytes.size()) ? 0 : 1);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t startProgram(rlim_t fileSizeLimit) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    execl(QUINTARA_PROGRAM, QUINTARA_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
}

// Whether the running process ignores the signal, as its status in /proc tells.
bool ignores(pid_t pid, int signal) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigIgn:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Waits until the process has closed "quintara.dbx" after writing to it (true), or has ended
// (false, its wait status in *ended).
bool waitForWriteToDirectory(int watch, pid_t pid, int* ended) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, ended, WNOHANG) == pid) return false;
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        alignas(inotify_event) char events[4096];
        const ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::string(event->name) == "quintara.dbx") return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

TEST(ProcessEntry, FileSizeLimitFailsTheWriteAndTheProgramGoesOn) {
    Folder folder;
    std::vector<std::string> stations;
    for (int i = 0; i < 10; ++i) stations.push_back(makeRecord("DL" + std::to_string(i) + "AB", "station", 's'));
    writeFile("quintara.dbx", join(stations));
    const std::string changed = makeRecord("DL9AB", "changed", 'c');
    ASSERT_TRUE(leaveJournalOfChangeAt(9 * kRecord, stations[9], changed));
    const std::string directory = readFile("quintara.dbx");
    ASSERT_EQ(directory.substr(9 * kRecord), changed);
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ".", IN_CLOSE_WRITE), 0);

    // The start's listing undoes the journal: its write at the tenth station is past the limit.
    const pid_t pid = startProgram(5 * kRecord);
    int status = 0;
    const bool written = waitForWriteToDirectory(watch, pid, &status);
    close(watch);
    const bool ignored = written && ignores(pid, SIGXFSZ);
    if (written) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(written) << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                                 : "exited with " + std::to_string(WEXITSTATUS(status)));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "still running when told to end, but ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(ignored) << "the process entry ignores SIGXFSZ";
    EXPECT_EQ(readFile("quintara.dbx"), directory);
    EXPECT_TRUE(exists("quintara.jnl")) << "the undo that failed is tried again by the next operation";
}

}  // namespace
