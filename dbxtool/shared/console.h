// console.h: where a command reads its answers from and writes to, and the exit statuses it
// returns.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dbxtool/shared/output.h"

namespace dbxtool {

enum Exit : int {
    kSuccess = 0,
    kNoResult = 1,  // nothing found, or problems found by check
    kFailure = 2,   // bad input, a missing or unwritable file
    kLocked = 3,    // another program kept the directory locked
};

// Where a command reads its answers from and writes to.
struct Console {
    Sink out;
    Sink err;
    std::function<std::optional<std::string>()> readLine;  // nullopt at the end of input
    bool interactive = false;                              // standard input is a terminal
};

}  // namespace dbxtool
