#include "dbxtool/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"

namespace dbxtool {

namespace {

constexpr const char* kAbout =
    "dbxtool: the Quintara station directory from the command line.\n"
    "Works on quintara.dbx in the current folder (or -C DIR), with the program's own rules and\n"
    "locking, so it can run while the program is open. Text is UTF-8.\n"
    "Exit status: 0 done, 1 nothing found (or problems found by check), 2 bad input or a file\n"
    "that cannot be read or written, 3 the directory stayed locked by another program.";

const std::string kFieldHelp =
    "call, oldcall, name, geburtstag, strasse, plz, ort, dok, qth_loc, tel, e_mail, pr_adr, notiz";

// --format of list, find and near: text for a person, or a table for other programs.
void addResultFormat(CLI::App* command, std::string& format, const std::string& columns) {
    command
        ->add_option("--format", format,
                     "text (the default); csv: RFC 4180 with a header row, as export writes it; json: an "
                     "array of objects; jsonl: an object a line. The columns: " + columns)
        ->option_text("text|csv|json|jsonl")
        ->check(CLI::IsMember({"text", "csv", "json", "jsonl"}));
}

ResultFormat resultFormatNamed(const std::string& name) {
    return name == "csv" ? ResultFormat::Csv : name == "json" ? ResultFormat::Json
                         : name == "jsonl"                   ? ResultFormat::Jsonl
                                                             : ResultFormat::Text;
}

// A number of `unit`, 0 or more, checked as text before it is taken, so that a refusal names what
// was given instead of the range of every number there is.
CLI::Validator countOf(const std::string& unit) {
    return CLI::Validator(
        [unit](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(value >= 0) || !std::isfinite(value))
                return inQuotes(text) + " is no number of " + unit + " (0 or more)";
            return {};
        },
        "");
}

const std::vector<std::string> kCommands = {"show", "list", "find", "near", "export", "import", "merge", "delete", "check",
                                               "birthdays", "duplicates", "import-licences"};

// How many characters to put in, take out or change to make one word of the other.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The word where the command should be: the first argument that is no option nor an option's
// value. Empty when there is none.
std::string commandWord(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-C" || argument == "--wait") ++i;
        else if (argument.empty() || argument[0] != '-') return argument;
    }
    return {};
}

// What to say of a word that is no command: the closest command when one is close.
std::optional<std::string> unknownCommand(const std::string& word) {
    if (word.empty() || std::find(kCommands.begin(), kCommands.end(), word) != kCommands.end()) return std::nullopt;
    std::string closest;
    std::size_t best = 3;  // more than two changes away is no typing error
    for (const std::string& command : kCommands) {
        const std::size_t distance = editDistance(word, command);
        if (distance < best) {
            best = distance;
            closest = command;
        }
    }
    std::string commands;
    for (const std::string& command : kCommands) commands += (commands.empty() ? "" : ", ") + command;
    if (closest.empty()) return inQuotes(word) + " is no command; the commands are " + commands;
    return inQuotes(word) + " is no command; did you mean " + inQuotes(closest) + "?";
}

struct Arguments {
    std::string folder;
    double waitSeconds = 10;
    ShowOptions show;
    ListOptions list;
    std::string resultFormat = "text";  // of list, find and near
    std::string fieldName;
    FindOptions find;
    NearOptions near;
    ExportOptions exports;
    std::string format = "csv";
    std::string fields;
    std::string lineEnds;
    ImportOptions import;
    std::string updateFile = dbxfile::kUpdate;
    DeleteOptions deletion;
    CheckOptions check{dbxfile::kDatabase, false};
    BirthdayOptions birthdays;
    LicenceOptions licences;
};

struct Commands {
    CLI::App* show;
    CLI::App* list;
    CLI::App* find;
    CLI::App* near;
    CLI::App* exports;
    CLI::App* import;
    CLI::App* merge;
    CLI::App* deletion;
    CLI::App* check;
    CLI::App* birthdays;
    CLI::App* duplicates;
    CLI::App* licences;
};

Commands describe(CLI::App& app, Arguments& a) {
    app.add_option("-C", a.folder, "work in DIR, as if started there; file names are taken from there too")
        ->option_text("DIR");
    app.add_option("--wait", a.waitSeconds, "how long to wait for another program to let go of the directory")
        ->option_text("SECONDS (10)")
        ->check(countOf("seconds"));
    app.set_version_flag("--version", std::string("dbxtool ") + QUINTARA_VERSION, "the version, and nothing else");
    app.require_subcommand(1);
    Commands c{};
    c.show = app.add_subcommand("show",
                                "for each callsign, the first station with exactly this callsign, field by "
                                "field as the card shows it; the closest stored callsigns on standard error "
                                "when there is none. Many callsigns are answered in one reading of the "
                                "directory, each as it would be alone, in the order given. Exit status 1 "
                                "when any is not stored");
    c.show->add_option("CALL", a.show.calls, "the callsigns, exactly as stored");
    c.show->add_option("--from", a.show.from,
                       "then the callsigns of this file, one a line, in UTF-8 (- reads standard input); "
                       "empty lines are skipped, and a line that is no callsign (longer than 255 bytes, "
                       "no UTF-8, a control character) refuses the whole list")
        ->option_text("FILE");

    c.list = app.add_subcommand("list", "the lines of the list form, in its order");
    addResultFormat(c.list, a.resultFormat, "call, line (the list form's line)");

    c.find = app.add_subcommand("find",
                                "stations where a field matches a pattern: * any characters, ? one, "
                                "letters in either case; in file order");
    c.find->add_option("--field", a.fieldName, "only this field: " + kFieldHelp)->option_text("NAME");
    c.find->add_option("PATTERN", a.find.pattern, "the pattern, e.g. 'DL*' or '*müller*'")->required();
    addResultFormat(c.find, a.resultFormat,
                    "every field (" + kFieldHelp + "), then matched: the name of the field that matched");

    c.near = app.add_subcommand("near",
                                "stations within a distance of a QTH locator, nearest first, with distance "
                                "and bearing");
    c.near->add_option("LOCATOR", a.near.locator, "a Maidenhead locator of 4, 6 or 8 characters, e.g. JO31le")
        ->required();
    c.near->add_option("--km", a.near.km, "the greatest distance in km")
        ->option_text("N (50)")
        ->check(countOf("kilometres"));
    addResultFormat(c.near, a.resultFormat, "call, qth_loc, name, km, bearing (in degrees)");

    c.exports = app.add_subcommand("export",
                                   "every station in file order, as CSV (RFC 4180, header row of field "
                                   "names) or as a JSON array; or for contest loggers, the callsigns (scp) "
                                   "or a call history");
    c.exports
        ->add_option("--format", a.format,
                     "csv; json; scp: every callsign once, in capitals, sorted, one a line; callhistory: "
                     "!!Order!!,Call,... and a line a station (fields call, name, dok, qth_loc, geburtstag, "
                     "notiz as Call, Name, Exch1, Loc1, BirthDate, UserText). scp and callhistory leave "
                     "out a station whose callsign is empty or holds blanks or characters no callsign has")
        ->option_text("csv|json|scp|callhistory")
        ->check(CLI::IsMember({"csv", "json", "scp", "callhistory"}));
    c.exports->add_option("--fields", a.fields, "the fields to give, in this order, comma-separated: " + kFieldHelp)
        ->option_text("LIST");
    c.exports->add_flag("--bom", a.exports.byteOrderMark,
                        "begin with a UTF-8 byte order mark, for spreadsheets "
                        "that want one (CSV only)");
    c.exports->add_flag("--no-header", a.exports.noHeader, "CSV without its header row");
    c.exports->add_option("--line-ends", a.lineEnds, "CSV's line ends (crlf) or a call history's (lf)")
        ->option_text("lf|crlf")
        ->check(CLI::IsMember({"lf", "crlf"}));
    c.exports->add_flag("--spreadsheet-safe", a.exports.spreadsheetSafe,
                        "CSV: a ' before a cell that begins with =, +, -, @, a tab or a CR, and before such a "
                        "start after a semicolon, tab or line end (a value holding one is quoted), so that a "
                        "spreadsheet splitting at any of them shows it as text instead of running it as a formula");
    c.exports->add_option("FILE", a.exports.file,
                          "write here instead of standard output (- is standard output); through links "
                          "to the file they lead to, never over the folder's own files");

    c.import = app.add_subcommand("import",
                                  "merges the rows of a CSV file into the directory as the Update command "
                                  "merges: each updates the station with its callsign (the second row "
                                  "of a callsign its second station), or is added. Fields the CSV "
                                  "leaves out keep what is stored. Nothing is written when a row is "
                                  "refused");
    c.import
        ->add_option("FILE", a.import.file,
                     "the CSV file, with a header row of field names (- reads standard "
                     "input, first copied to a temporary file)")
        ->required();
    c.import->add_flag(
        "--update-file", a.import.updateFile,
        std::string("write the rows as ") + dbxfile::kUpdate + " for the program's Update command instead");
    c.import->add_flag("--overwrite", a.import.overwrite,
                       std::string("with --update-file: replace a ") + dbxfile::kUpdate + " that exists");
    c.import->add_flag("--truncate", a.import.truncate, "cut values longer than their field instead of refusing");
    c.import->add_flag("--replace-unmappable", a.import.replaceUnmappable,
                       "store ? for characters Windows-1252 has not, instead of refusing");
    c.import->add_flag("--dry-run", a.import.dryRun,
                       "check everything, then show what would change, station by station, and write nothing");
    CLI::Option* onlyExisting = c.import->add_flag(
        "--only-existing", a.import.onlyExisting, "skip (and name) the rows that would add a station");
    c.import->add_flag("--only-new", a.import.onlyNew, "skip (and name) the rows whose callsign is stored")
        ->excludes(onlyExisting);
    c.import->add_flag("--spreadsheet-safe", a.import.spreadsheetSafe,
                       "take the ' off a cell's start, or a part's after a semicolon, tab or line end, "
                       "that is ' and then =, +, -, @, tab or CR, as export --spreadsheet-safe writes it");
    c.import->add_flag("--force", a.import.force,
                       "import in spite of the warnings of values a spreadsheet may have changed "
                       "(mojibake, lost leading zeros, lower-case callsigns, formulas, error values such as #NAME?)");

    // The spreadsheets' other forms of CSV.
    c.import
        ->add_option_function<std::string>(
            "--delimiter", [&a](const std::string& d) { a.import.delimiter = d == "tab" ? '\t' : d[0]; },
            "what separates the fields: ',', ';' or tab; the one that splits the header row into field "
            "names when not given, else ','")
        ->option_text(",|;|tab")
        ->check(CLI::IsMember({",", ";", "tab", "\t"}));
    c.import
        ->add_option_function<std::string>(
            "--encoding",
            [&a](const std::string& e) {
                a.import.encoding = e == "windows-1252" ? Encoding::Windows1252
                                    : e == "utf-16"     ? Encoding::Utf16
                                                        : Encoding::Utf8;
            },
            "the file's encoding: utf-8, windows-1252 or utf-16 (little-endian without a byte order "
            "mark); UTF-16 is recognised by its byte order mark, else UTF-8 when not given")
        ->option_text("utf-8|windows-1252|utf-16")
        ->transform(CLI::IsMember({"utf-8", "windows-1252", "utf-16"}, CLI::ignore_case));

    c.merge = app.add_subcommand("merge", "merges an update file into the directory, as the Update command does");
    c.merge->add_option("UPDATE_FILE", a.updateFile, "the update file")->option_text("(quintara.upd)");

    c.deletion = app.add_subcommand("delete",
                                    "deletes every station with exactly this callsign, as the Delete "
                                    "command does; asks first");
    c.deletion->add_option("CALL", a.deletion.call, "the callsign, exactly as stored")->required();
    c.deletion->add_flag("--yes", a.deletion.yes, "do not ask");

    c.check = app.add_subcommand("check",
                                 "reports what can go wrong in a station file: a fragment at the end, "
                                 "stations stored twice, callsigns without a terminator or that the "
                                 "search bar can never find, bytes that are no text. Records count from "
                                 "1. Exit status 1 when it finds any. Warnings, which leave the exit status as it is: "
                                 "QTH locators that are no Maidenhead locator, birth dates that are no "
                                 "DD.MM.YYYY date");
    c.check->add_option("FILE", a.check.file, "the file")->option_text("(quintara.dbx)");
    c.check->add_flag("--all", a.check.all,
                      "every problem, not the first hundred of each kind, and every record of a station stored "
                      "more than once, ten to a line, not the first ten");

    c.birthdays = app.add_subcommand("birthdays",
                                     "stations whose birthday (geburtstag, DD.MM.YYYY) comes today or within "
                                     "the next days, soonest first, with the age they turn; one born on "
                                     "29 February has it on 28 February in other years. Birth dates that are "
                                     "no date are left out and counted on standard error. Exit status 1 when "
                                     "there is none");
    CLI::Option* days = c.birthdays->add_option("--days", a.birthdays.days, "today and this many days after it")
        ->option_text("N (30)")
        ->check(CLI::Range(0, 366));
    c.birthdays->add_option("--month", a.birthdays.month, "instead every birthday in this month, by day")
        ->option_text("1-12")
        ->check(CLI::Range(1, 12))
        ->excludes(days);
    c.birthdays->add_option("--today", a.birthdays.today, "count from this day instead of the system's date")
        ->option_text("DD.MM.YYYY");
    c.duplicates = app.add_subcommand("duplicates",
                                      "stations that are likely one station twice: one callsign stored more "
                                      "than once (letters in either case), a station whose old callsign "
                                      "another station has, and one name and address (name, strasse, plz, "
                                      "ort, letters in either case) under different callsigns. One group a "
                                      "paragraph. Exit status 1 when it finds any");

    c.licences = app.add_subcommand(
        "import-licences",
        "merges the US amateur licence files (the FCC's weekly l_amat.zip or a daily l_am_*.zip) into the "
        "directory as import merges: each active licence updates the station with its callsign or is "
        "added (call, oldcall, name, strasse, plz, ort, tel and e_mail where given, notiz with the class "
        "and dates). Values too long for their field are cut at a whole word. Records that cannot be "
        "read are skipped and named with their file and line; nothing is written when the archive "
        "cannot be read");
    c.licences
        ->add_option("FILE", a.licences.source,
                     "the zip archive, or a folder that holds its HD.dat, EN.dat and AM.dat")
        ->required();
    c.licences->add_flag(
        "--update-file", a.licences.updateFile,
        std::string("write the stations as ") + dbxfile::kUpdate + " for the program's Update command instead");
    c.licences->add_flag("--overwrite", a.licences.overwrite,
                         std::string("with --update-file: replace a ") + dbxfile::kUpdate + " that exists");
    c.licences->add_option("--list-inactive", a.licences.listInactive,
                           "write the stored callsigns of cancelled, expired or terminated licences to this "
                           "file, one a line; never over the folder's own files")
        ->option_text("FILE");
    c.licences->add_flag("--delete-inactive", a.licences.deleteInactive,
                         "delete the stations of those callsigns, as the Delete command does, in one rewrite; "
                         "not with --update-file");
    return c;
}

int dispatch(Console& console, const Commands& c, Arguments& a) {
    if (!a.folder.empty()) {
        std::error_code error;
        std::filesystem::current_path(utf8Path(a.folder), error);
        if (error) return report(console, "cannot work in " + a.folder + ": " + error.message());
    }
    if (!(a.waitSeconds >= 0)) return report(console, "--wait takes a number of seconds, 0 or more");
    lockPatience = std::chrono::milliseconds(static_cast<long long>(std::min(a.waitSeconds, 1e6) * 1000));
    if (*c.show) {
        if (a.show.calls.empty() && a.show.from.empty())
            return report(console, "show needs a callsign, or --from FILE; see dbxtool show --help");
        return showStations(console, a.show);
    }
    a.list.format = a.find.format = a.near.format = resultFormatNamed(a.resultFormat);
    if (*c.list) return listStations(console, a.list);
    if (*c.find) {
        if (!a.fieldName.empty()) {
            a.find.field = fieldNamed(a.fieldName);
            if (!a.find.field)
                return report(console, inQuotes(a.fieldName) + " is no field; the fields are " + kFieldHelp);
        }
        return findStations(console, a.find);
    }
    if (*c.near) return nearStations(console, a.near);
    if (*c.exports) {
        a.exports.format = a.format == "json"          ? ExportFormat::Json
                           : a.format == "scp"         ? ExportFormat::Scp
                           : a.format == "callhistory" ? ExportFormat::CallHistory
                                                       : ExportFormat::Csv;
        if (!a.lineEnds.empty()) a.exports.lineEnds = a.lineEnds == "lf" ? LineEnds::Lf : LineEnds::Crlf;
        if (!a.fields.empty()) {
            std::string bad;
            const std::optional<std::vector<int>> fields = fieldList(a.fields, &bad);
            if (!fields)
                return report(console, inQuotes(bad) + " is no field, or comes twice; the fields are " + kFieldHelp);
            a.exports.fields = *fields;
        }
        return exportStations(console, a.exports);
    }
    if (*c.import) return importStations(console, a.import);
    if (*c.merge) return mergeUpdateFile(console, a.updateFile);
    if (*c.deletion) return deleteStation(console, a.deletion);
    if (*c.birthdays) return listBirthdays(console, a.birthdays);
    if (*c.duplicates) return findDuplicates(console);
    if (*c.licences) return importLicences(console, a.licences);
    return checkFile(console, a.check);
}

}  // namespace

int run(int argc, const char* const* argv, Console& console) {
    CLI::App app{kAbout, "dbxtool"};
    Arguments arguments;
    const Commands commands = describe(app, arguments);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // the help or the version, asked for
            std::ostringstream out, err;
            app.exit(e, out, err);
            console.out(out.str());
            console.err(err.str());
            return kSuccess;
        }
        const std::optional<std::string> unknown = unknownCommand(commandWord(argc, argv));
        console.err("dbxtool: " + (unknown ? *unknown : std::string(e.what())) +
                    "\nRun dbxtool --help for more information.\n");
        return kFailure;
    }
    const int status = dispatch(console, commands, arguments);
    reportNotices(console);
    return status;
}

}  // namespace dbxtool
