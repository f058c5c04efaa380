// The import: the rows of a CSV file merged into the directory, or written as an update file.
//
// The CSV is never held in memory, whatever its size. A first reading checks every row and keeps
// of each only its callsign and the offset where it begins; then, while the directory is
// changed, each row is read again where it is needed and made into its record. What cannot be
// read twice (standard input, a pipe) is first copied to an unnamed temporary file.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "dbxfile/os.h"
#include "dbxtool/commands/import/conversion.h"
#include "dbxtool/commands/import/dryrun.h"
#include "dbxtool/commands/import/import.h"
#include "dbxtool/commands/import/rows.h"
#include "dbxtool/commands/import/writers.h"
#include "dbxtool/commands/options.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/sources/csvfile.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::os::File;
using namespace importing;

// The import of the rows `csv` reads, once its file is open and its delimiter known.
int importRows(Console& console, const ImportOptions& options, CsvImport& csv, const StoredVisitor& seeStored) {
    RowKeys rows;
    if (csv.header()) csv.rows(rows);
    if (csv.problemCount() > 0) return importFailed(console, csv);
    std::optional<FolderLock> lock;
    const FolderLock::Mode mode = options.dryRun ? FolderLock::Shared : FolderLock::Exclusive;
    if (const int locked = lockFolder(console, mode, lock); locked != kSuccess) return locked;
    const Looked looked = lookBeforeWriting(console, options, csv, rows);
    if (looked.status) return *looked.status;
    csv.forgetNotes();
    if (looked.everyRowSkipped) {
        console.out("nothing was written: every row was skipped\n");
        return kSuccess;
    }
    return options.updateFile ? writeUpdateFile(console, csv, rows, seeStored) : mergeRows(console, csv, rows, seeStored);
}

}  // namespace

int importStations(Console& console, const ImportOptions& options) {
    if (options.updateFile && !options.overwrite && dbxfile::os::exists(dbxfile::kUpdate))
        return report(
            console, std::string(dbxfile::kUpdate) + " exists already: merge it first, or replace it with --overwrite");
    const std::string name = options.file == "-" ? "standard input" : options.file;
    const File file(openCsv(console, options.file, name));
    if (!file) return kFailure;
    const Input input = inputOf(file.get(), options.encoding);
    const bool asItIs = input.encoding == Encoding::Utf8;
    const File converted(asItIs ? dbxfile::os::kNoFile : convertToTemporaryFile(console, file.get(), name, input));
    if (!asItIs && !converted) return kFailure;
    const dbxfile::os::Handle text = asItIs ? file.get() : converted.get();
    const csv::Limits limits = CsvImport::limitsFor(options);
    const char delimiter = options.delimiter != 0 ? options.delimiter : delimiterOfHeader(text, limits).value_or(',');
    CsvImport csv(options, text, name, delimiter, asItIs);
    if (asItIs && input.looksUtf16) {
        csv.refuse(lineLabel(1) + ": the file looks like UTF-16: try --encoding utf-16");
        return importFailed(console, csv);
    }
    return importRows(console, options, csv, nullptr);
}

int importOpenCsv(Console& console, const ImportOptions& options, dbxfile::os::Handle fd, const std::string& name,
                  const StoredVisitor& seeStored) {
    CsvImport csv(options, fd, name, ',', false);  // rows the tool made itself, in UTF-8
    return importRows(console, options, csv, seeStored);
}

// --- the command line ---

void describeImport(CLI::App& command, ImportOptions& a) {
    command
        .add_option("FILE", a.file,
                    "the CSV file, with a header row of field names (- reads standard "
                    "input, first copied to a temporary file)")
        ->required();
    addUpdateFileFlags(command, a.updateFile, a.overwrite, "rows");
    command.add_flag("--truncate", a.truncate, "cut values longer than their field instead of refusing");
    command.add_flag("--replace-unmappable", a.replaceUnmappable,
                     "store ? for characters Windows-1252 has not, instead of refusing");
    command.add_flag("--dry-run", a.dryRun,
                     "check everything, then show what would change, station by station, and write nothing");
    CLI::Option* onlyExisting =
        command.add_flag("--only-existing", a.onlyExisting, "skip (and name) the rows that would add a station");
    command.add_flag("--only-new", a.onlyNew, "skip (and name) the rows whose callsign is stored")
        ->excludes(onlyExisting);
    command.add_flag("--spreadsheet-safe", a.spreadsheetSafe,
                     "take the ' off a cell's start, or a part's after a semicolon, tab or line end, "
                     "that is ' and then =, +, -, @, tab or CR, as export --spreadsheet-safe writes it");
    command.add_flag("--force", a.force,
                     "import in spite of the warnings of values a spreadsheet may have changed "
                     "(mojibake, lost leading zeros, lower-case callsigns, formulas, error values such as #NAME?)");

    // The spreadsheets' other forms of CSV.
    command
        .add_option_function<std::string>(
            "--delimiter", [&a](const std::string& d) { a.delimiter = d == "tab" ? '\t' : d[0]; },
            "what separates the fields: ',', ';' or tab; the one that splits the header row into field "
            "names when not given, else ','")
        ->option_text(",|;|tab")
        ->check(CLI::IsMember({",", ";", "tab", "\t"}));
    command
        .add_option_function<std::string>(
            "--encoding",
            [&a](const std::string& e) {
                a.encoding = e == "windows-1252" ? Encoding::Windows1252
                             : e == "utf-16"     ? Encoding::Utf16
                                                 : Encoding::Utf8;
            },
            "the file's encoding: utf-8, windows-1252 or utf-16 (little-endian without a byte order "
            "mark); UTF-16 is recognised by its byte order mark, else UTF-8 when not given")
        ->option_text("utf-8|windows-1252|utf-16")
        ->transform(CLI::IsMember({"utf-8", "windows-1252", "utf-16"}, CLI::ignore_case));
}

int runImport(Console& console, ImportOptions& a) { return importStations(console, a); }

}  // namespace dbxtool
