// dbxtool run inside the test's process, in a fresh folder, with its output caught.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/station_files.h"

namespace dbxtooltest {

using namespace dbxtest;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// dbxtool with these arguments; `input` answers its questions, as from a terminal when
// `interactive`.
Result dbxtool(const std::vector<std::string>& arguments, const std::string& input = "", bool interactive = false);

// A station with the fields given by number.
std::string station(const std::vector<std::pair<int, std::string>>& fields, char fill = '\0');

// The output's lines.
std::vector<std::string> lines(const std::string& text);

// The dbxtool program as a process, started from the current folder: standard input /dev/null,
// its output in out.txt and err.txt, SIGXFSZ, SIGINT, SIGTERM and SIGHUP at their default
// actions, no file larger than `fileSizeLimit`, as the user nobody when `asNobody` and the test
// runs as root. An alarm ends it if it hangs.
pid_t startProgram(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = RLIM_INFINITY,
                   bool asNobody = false);
struct Ended {
    int status = -1;  // the exit status; -1 when a signal ended it
    int signal = 0;   // that signal
};
Ended waitForProgram(pid_t pid);

class Dbxtool : public ::testing::Test {
protected:
    Folder folder;
};

}  // namespace dbxtooltest
