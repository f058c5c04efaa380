// table.h: dbxtool's commands, in the order the help lists them. The help, the suggestion for a
// mistyped command and the run of the one given all read this table.
#pragma once

#include <functional>
#include <vector>

#include "dbxtool/shared/console.h"

namespace CLI {
class App;
}

namespace dbxtool {

// A command whose options are declared: runs it with what the command line gave them.
using Run = std::function<int(Console&)>;

struct Command {
    const char* name;
    const char* description;  // what the help says of it
    // Declares the command's options on its subcommand, bound to arguments of its own, and
    // returns the run with them.
    std::function<Run(CLI::App& command)> setup;
};

const std::vector<Command>& commandTable();

}  // namespace dbxtool
