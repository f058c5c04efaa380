// licences.h: the import-licences command: a national list of amateur licences merged into the
// directory as import merges.
#pragma once

#include <string>

#include "dbxtool/shared/console.h"

namespace CLI {
class App;
}

namespace dbxtool {

struct LicenceOptions {
    std::string source;        // a zip archive of the licence files, or a folder that holds them
    bool updateFile = false;   // write "quintara.upd" instead of merging
    bool overwrite = false;    // ... even over one that exists
    std::string listInactive;  // the stored callsigns of inactive licences, one a line, to this file
    bool deleteInactive = false;
};
// The US amateur licence files (HD.dat, EN.dat, AM.dat): each active licence as a station.
int importLicences(Console& console, const LicenceOptions& options);

// The command line's import-licences: its options, and the run with what was given.
void describeLicences(CLI::App& command, LicenceOptions& arguments);
int runLicences(Console& console, LicenceOptions& arguments);

}  // namespace dbxtool
