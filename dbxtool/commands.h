// commands.h: what each of dbxtool's commands does, on the station files of the current folder.
// Each returns the process's exit status; the command line is wired to them in cli.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbxtool/output.h"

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

struct ShowOptions {
    std::vector<std::string> calls;  // UTF-8, answered in this order
    std::string from;                // then those of this file, one a line ("-": standard input)
};
int showStations(Console& console, const ShowOptions& options);
int listStations(Console& console);

struct FindOptions {
    std::optional<int> field;  // any field when not set
    std::string pattern;       // UTF-8
};
int findStations(Console& console, const FindOptions& options);

struct NearOptions {
    std::string locator;
    double km = 50;
};
int nearStations(Console& console, const NearOptions& options);

enum class ExportFormat { Csv, Json, Scp, CallHistory };
enum class LineEnds { Lf, Crlf };

struct ExportOptions {
    ExportFormat format = ExportFormat::Csv;
    std::vector<int> fields;  // in this order; the format's own when empty (CSV and JSON: all thirteen)
    std::string file;         // standard output when empty
    bool byteOrderMark = false;
    bool noHeader = false;             // CSV: no header row
    std::optional<LineEnds> lineEnds;  // CSV and call history: CRLF and LF when not given
    bool spreadsheetSafe = false;      // CSV: a ' before a cell a spreadsheet would take for a formula
};
int exportStations(Console& console, const ExportOptions& options);

struct ImportOptions {
    std::string file;
    bool updateFile = false;         // write "quintara.upd" instead of merging
    bool overwrite = false;          // ... even over one that exists
    bool truncate = false;           // cut values longer than their field
    bool replaceUnmappable = false;  // '?' for a character Windows-1252 has not
};
int importStations(Console& console, const ImportOptions& options);

int mergeUpdateFile(Console& console, const std::string& updateFile);

struct DeleteOptions {
    std::string call;
    bool yes = false;
};
int deleteStation(Console& console, const DeleteOptions& options);

struct CheckOptions {
    std::string file;
    bool all = false;  // every problem, not the first hundred of each kind; every record of a repeat
};
int checkFile(Console& console, const CheckOptions& options);

}  // namespace dbxtool
