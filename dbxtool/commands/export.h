// export.h: the export command: every station as CSV or JSON, or for contest loggers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dbxtool/shared/console.h"

namespace CLI {
class App;
}

namespace dbxtool {

enum class ExportFormat { Csv, Json, Scp, CallHistory };
enum class LineEnds { Lf, Crlf };

struct ExportOptions {
    ExportFormat format = ExportFormat::Csv;
    std::vector<int> fields;  // in this order; the format's own when empty (CSV and JSON: every field)
    std::string file;         // standard output when empty
    bool byteOrderMark = false;
    bool noHeader = false;             // CSV: no header row
    std::optional<LineEnds> lineEnds;  // CSV and call history: CRLF and LF when not given
    bool spreadsheetSafe = false;      // CSV: a ' before a cell a spreadsheet would take for a formula
};
int exportStations(Console& console, const ExportOptions& options);

// The command line's export: its options as given, and the run with them.
struct ExportArguments {
    ExportOptions options;
    std::string format = "csv";
    std::string fields;
    std::string lineEnds;
};
void describeExport(CLI::App& command, ExportArguments& arguments);
int runExport(Console& console, ExportArguments& arguments);

}  // namespace dbxtool
