// commands.h: what each of dbxtool's commands does, on the station files of the current folder.
// Each returns the process's exit status; the command line is wired to them in cli.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbxfile/os.h"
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

// How list, find and near give their results: lines for a person, or for other programs CSV
// (RFC 4180, a header row of column names), a JSON array of objects, or a JSON object a line.
enum class ResultFormat { Text, Csv, Json, Jsonl };

struct ListOptions {
    ResultFormat format = ResultFormat::Text;
};
int listStations(Console& console, const ListOptions& options = {});

struct FindOptions {
    std::optional<int> field;  // any field when not set
    std::string pattern;       // UTF-8
    ResultFormat format = ResultFormat::Text;
};
int findStations(Console& console, const FindOptions& options);

struct NearOptions {
    std::string locator;
    double km = 50;
    ResultFormat format = ResultFormat::Text;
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

enum class Encoding { Utf8, Windows1252, Utf16 };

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

struct LicenceOptions {
    std::string source;        // a zip archive of the licence files, or a folder that holds them
    bool updateFile = false;   // write "quintara.upd" instead of merging
    bool overwrite = false;    // ... even over one that exists
    std::string listInactive;  // the stored callsigns of inactive licences, one a line, to this file
    bool deleteInactive = false;
};
// The US amateur licence files (HD.dat, EN.dat, AM.dat): each active licence as a station.
int importLicences(Console& console, const LicenceOptions& options);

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

struct BirthdayOptions {
    int days = 30;              // today and this many days after it
    std::optional<int> month;   // instead: every birthday in this month (1-12)
    std::string today;          // DD.MM.YYYY; the system's date when empty
};
int listBirthdays(Console& console, const BirthdayOptions& options);

// A birth date as the program stores it, DD.MM.YYYY, when it is one and a real date.
std::optional<std::chrono::year_month_day> birthDate(std::string_view text);

// Stations stored twice under one callsign, stations whose old callsign another one has now,
// and one name and address under different callsigns.
int findDuplicates(Console& console);

}  // namespace dbxtool
