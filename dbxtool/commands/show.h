// show.h: the show command: stations by callsign, field by field as the card shows them.
#pragma once

#include <string>
#include <vector>

#include "dbxtool/shared/console.h"

namespace CLI {
class App;
}

namespace dbxtool {

struct ShowOptions {
    std::vector<std::string> calls;  // UTF-8, answered in this order
    std::string from;                // then those of this file, one a line ("-": standard input)
};
int showStations(Console& console, const ShowOptions& options);

// The command line's show: its options, and the run with what was given.
void describeShow(CLI::App& command, ShowOptions& arguments);
int runShow(Console& console, ShowOptions& arguments);

}  // namespace dbxtool
