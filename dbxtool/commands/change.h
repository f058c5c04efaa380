// change.h: the commands that change the directory as the program's commands do: merge and delete.
#pragma once

#include <string>

#include "dbxfile/dbxfile.h"
#include "dbxtool/shared/console.h"

namespace CLI {
class App;
}

namespace dbxtool {

int mergeUpdateFile(Console& console, const std::string& updateFile);

struct DeleteOptions {
    std::string call;
    bool yes = false;
};
int deleteStation(Console& console, const DeleteOptions& options);

// The command line's merge and delete: their options, and the runs with what was given.
struct MergeArguments {
    std::string updateFile = dbxfile::kUpdate;
};
void describeMerge(CLI::App& command, MergeArguments& arguments);
int runMerge(Console& console, MergeArguments& arguments);
void describeDelete(CLI::App& command, DeleteOptions& arguments);
int runDelete(Console& console, DeleteOptions& arguments);

}  // namespace dbxtool
