// options.h: the pieces of the command line that several commands declare alike.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "dbxtool/shared/fields.h"

namespace dbxtool {

// The field names as the help and the messages list them.
inline const std::string kFieldHelp = fieldNamesJoined(", ");

// A number of `unit`, 0 or more, checked as text before it is taken, so that a refusal names what
// was given instead of the range of every number there is.
CLI::Validator countOf(const std::string& unit);

// --update-file and --overwrite of a command that merges `what` ("rows", "stations").
void addUpdateFileFlags(CLI::App& command, bool& updateFile, bool& overwrite, const std::string& what);

}  // namespace dbxtool
