// duplicates.h: the duplicates command: stations that are likely one station twice.
#pragma once

#include "dbxtool/shared/console.h"

namespace CLI {
class App;
}

namespace dbxtool {

// Stations stored twice under one callsign, stations whose old callsign another one has now,
// and one name and address under different callsigns.
int findDuplicates(Console& console);

// The command line's duplicates, which takes no options of its own.
struct DuplicatesArguments {};
void describeDuplicates(CLI::App& command, DuplicatesArguments& arguments);
int runDuplicates(Console& console, DuplicatesArguments& arguments);

}  // namespace dbxtool
