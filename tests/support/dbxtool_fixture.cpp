#include "support/dbxtool_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>

#include "dbxtool/cli.h"

namespace dbxtooltest {

Result dbxtool(const std::vector<std::string>& arguments, const std::string& input, bool interactive) {
    Result result;
    std::istringstream answers(input);
    dbxtool::Console console{
        [&](std::string_view text) { result.out += text; },
        [&](std::string_view text) { result.err += text; },
        [&]() -> std::optional<std::string> {
            std::string line;
            if (!std::getline(answers, line)) return std::nullopt;
            return line;
        },
        interactive,
    };
    std::vector<const char*> argv{"dbxtool"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    result.status = dbxtool::run(static_cast<int>(argv.size()), argv.data(), console);
    return result;
}

std::string station(const std::vector<std::pair<int, std::string>>& fields, char fill) {
    std::string record(kRecord, fill);
    for (const auto& [field, text] : fields) setField(record, field, text);
    return record;
}

pid_t startProgram(const std::vector<std::string>& arguments, rlim_t fileSizeLimit, bool asNobody) {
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

Ended waitForProgram(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return {};
    if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
    return {WEXITSTATUS(status), 0};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

}  // namespace dbxtooltest
