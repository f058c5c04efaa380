// check.h: the check command: what can go wrong in a station file.
#pragma once

#include <string>

#include "dbxtool/shared/console.h"

namespace CLI {
class App;
}

namespace dbxtool {

struct CheckOptions {
    std::string file;
    bool all = false;  // every problem, not the first hundred of each kind; every record of a repeat
};
int checkFile(Console& console, const CheckOptions& options);

// The command line's check: its options (the file being the directory unless given), and the run.
void describeCheck(CLI::App& command, CheckOptions& arguments);
int runCheck(Console& console, CheckOptions& arguments);

}  // namespace dbxtool
