// cli.h: dbxtool's command line.
#pragma once

#include "dbxtool/commands.h"

namespace dbxtool {

// Parses the command line and runs its command; returns the exit status.
int run(int argc, const char* const* argv, Console& console);

}  // namespace dbxtool
