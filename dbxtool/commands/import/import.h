// import.h: the import command: the rows of a CSV file merged into the directory.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dbxfile/os.h"
#include "dbxtool/shared/console.h"
#include "dbxtool/sources/csvfile.h"

namespace CLI {
class App;
}

namespace dbxtool {

struct ImportOptions {
    std::string file;
    char delimiter = 0;                // ',', ';' or '\t'; 0: the one that splits the header into field names
    std::optional<Encoding> encoding;  // UTF-8 unless the file begins with a UTF-16 byte order mark
    bool updateFile = false;         // write "quintara.upd" instead of merging
    bool overwrite = false;          // ... even over one that exists
    bool truncate = false;           // cut values longer than their field
    bool replaceUnmappable = false;  // '?' for a character Windows-1252 has not
    bool dryRun = false;             // say what would change, and write nothing
    bool onlyExisting = false;       // skip the rows that would add a station
    bool onlyNew = false;            // skip the rows whose callsign is stored
    bool spreadsheetSafe = false;    // take off the ' that kept a cell from being a formula
    bool force = false;              // import in spite of the warnings
    unsigned keepStoredWhenEmpty = 0;  // bit f: an empty value of field f keeps what is stored
};
int importStations(Console& console, const ImportOptions& options);
// The import of a CSV that is open already and can be read twice, from its start; `name` is
// what the messages call it. `seeStored`, when given, sees every station of the directory once
// as the import walks past it, under the import's lock (none when the import writes nothing).
using StoredVisitor = std::function<void(const char* record)>;
int importOpenCsv(Console& console, const ImportOptions& options, dbxfile::os::Handle csv, const std::string& name,
                  const StoredVisitor& seeStored = nullptr);

// The command line's import: its options, and the run with what was given.
void describeImport(CLI::App& command, ImportOptions& arguments);
int runImport(Console& console, ImportOptions& arguments);

}  // namespace dbxtool
