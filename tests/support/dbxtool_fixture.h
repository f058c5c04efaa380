// dbxtool run inside the test's process, in a fresh folder, with its output caught.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#endif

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

// The dbxtool program as a process, started from the current folder: standard input /dev/null
// (NUL on Windows), its output in out.txt and err.txt. On POSIX, SIGXFSZ, SIGINT, SIGTERM and
// SIGHUP at their default actions, no file larger than `fileSizeLimit`, as the user nobody when
// `asNobody` and the test runs as root. It ends if it hangs: by an alarm on POSIX, after a
// minute's wait on Windows.
#ifdef _WIN32
using Program = void*;  // the process's handle
// Its output goes where `out` and `err` name, into one file when they are the same; in a
// process group of its own when `ownGroup`, which Ctrl+Break then reaches alone.
Program startProgram(const std::vector<std::string>& arguments, const std::string& out = "out.txt",
                     const std::string& err = "err.txt", bool ownGroup = false);
#else
using Program = pid_t;
Program startProgram(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = RLIM_INFINITY,
                     bool asNobody = false);
#endif
struct Ended {
    int status = -1;  // the exit status; -1 when a signal ended it
    int signal = 0;   // that signal
};
Ended waitForProgram(Program program);
// Ends it at once, without a word to it: SIGKILL on POSIX, TerminateProcess on Windows.
void killProgram(Program program);
// The dbxtool program's path.
std::string programPath();

class Dbxtool : public ::testing::Test {
protected:
    Folder folder;
};

}  // namespace dbxtooltest
