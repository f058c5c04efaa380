// The dbxtool program as a process on POSIX: fork and exec.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/dbxtool_fixture.h"

namespace dbxtooltest {

std::string programPath() { return DBXTOOL_PROGRAM; }

Program startProgram(const std::vector<std::string>& arguments, rlim_t fileSizeLimit, bool asNobody) {
    std::vector<std::string> all{DBXTOOL_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (const int signal : {SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        setrlimit(RLIMIT_FSIZE, &limit) != 0)
        _exit(126);
    if (asNobody && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    alarm(60);
    execv(argv[0], argv.data());
    _exit(127);
}

Ended waitForProgram(Program pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return {};
    if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
    return {WEXITSTATUS(status), 0};
}

void killProgram(Program pid) { kill(pid, SIGKILL); }

}  // namespace dbxtooltest
