// The export: every station in file order, as CSV or JSON, for other programs; the callsigns, or
// a call history, for contest loggers.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/block.h"
#include "dbxfile/os.h"
#include "dbxfile/ownfiles.h"
#include "dbxfile/wholefile.h"
#include "dbxtool/commands/export.h"
#include "dbxtool/commands/options.h"
#include "dbxtool/formats/csv.h"
#include "dbxtool/formats/json.h"
#include "dbxtool/formats/loggers.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/lanes.h"
#include "dbxtool/shared/output.h"
#include "dbxtool/shared/text.h"
#include "dbxtool/sources/readahead.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::kRecordSize;
using dbxfile::Status;

// --- export ---

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The most one row can take: every byte of every field three bytes of UTF-8, doubled or
// escaped, with quotes, separators and the JSON keys.
constexpr std::size_t kRowRoom = kFieldCount * (6 * 65 + 32) + 16;

char* put(char* to, std::string_view text) {
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// A field's text, which lies in a record with `readable` bytes from its start on: a short one
// is copied as sixteen bytes at once, the room for the row being there.
char* putText(char* to, std::string_view text, std::size_t readable) {
    if (text.size() <= lanes::kWidth && readable >= lanes::kWidth) {
        std::memcpy(to, text.data(), lanes::kWidth);
        return to + text.size();
    }
    return put(to, text);
}

char* putUtf8(char* to, char c) {
    const auto b = static_cast<unsigned char>(c);
    const codepage::Utf8Form& form = codepage::kUtf8Forms[b];
    std::memcpy(to, form.bytes, 3);  // the room is there; only `length` counts
    return to + form.length;
}

std::size_t readableAt(int field) { return kRecordSize - dbxfile::kFields[field].offset; }

// A field's text, scanned once for its end and for the bytes that need more than a copy:
// *plain when the test flags none of them.
template <typename LaneTest>
std::string_view scanField(const char* record, int field, const LaneTest& flagged, bool* plain) {
    const dbxfile::Field& f = dbxfile::kFields[field];
    bool any = false;
    const std::size_t length = lanes::scanText(record + f.offset, f.capacity, readableAt(field), flagged, &any);
    *plain = !any;
    return {record + f.offset, length};
}

// A field that would start a formula, or holds where a spreadsheet splitting at semicolons or
// tabs begins a cell, as csv::appendSpreadsheetSafeField writes it. Out of line, so that the
// plain fields' code stays small enough for the compiler to inline it whole.
[[gnu::noinline]] char* putGuardedCsvField(char* to, std::string_view text) {
    std::string cell;
    csv::appendSpreadsheetSafeField(cell, codepage::ansiToUtf8(text));
    return put(to, cell);
}

// A field as RFC 4180 has it: quoted when it holds a comma, a quote or a line end, or begins
// or ends with a blank, so that no reader trims it. Most are plain ASCII and copied as they are.
// `guarded`: spreadsheet-safe, a field that would start a formula, or holds a semicolon, a tab
// or a line end, written as csv::appendSpreadsheetSafeField writes it.
char* putCsvField(char* to, const char* record, int field, bool guarded) {
    bool plain = false;
    const std::string_view text = scanField(
        record, field, [](lanes::Bytes v) { return lanes::controlOrHigh(v) | (v == ',') | (v == '"'); }, &plain);
    if (guarded && csv::needsSpreadsheetCare(text)) return putGuardedCsvField(to, text);
    const bool blankEnds = !text.empty() && (isBlank(text.front()) || isBlank(text.back()));
    if (plain && !blankEnds) return putText(to, text, readableAt(field));
    const bool quoted = blankEnds || text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted) *to++ = '"';
    if (plain) {  // plain ASCII with a blank at an end
        to = put(to, text);
        *to++ = '"';
        return to;
    }
    for (char c : text) {
        if (c == '"') *to++ = '"';
        to = putUtf8(to, c);
    }
    if (quoted) *to++ = '"';
    return to;
}

char* putJsonString(char* to, const char* record, int field) {
    bool plain = false;
    const std::string_view text = scanField(
        record, field, [](lanes::Bytes v) { return lanes::controlOrHigh(v) | (v == '"') | (v == '\\'); }, &plain);
    *to++ = '"';
    if (plain) {
        to = putText(to, text, readableAt(field));
    } else {
        to = putJsonText(to, text);
    }
    *to++ = '"';
    return to;
}

// How the rows of a CSV or JSON export look.
struct Layout {
    std::vector<int> fields;
    bool json = false;
    bool spreadsheetSafe = false;
    bool crlf = true;  // CSV's line ends: CR LF, or LF alone
};

// One record's row at `to`, which has kRowRoom bytes; returns its end.
char* putRow(char* to, const char* record, const Layout& layout, std::size_t index) {
    if (!layout.json) {
        // Read once: the row's bytes, written through a char*, could otherwise be the layout's.
        const bool guarded = layout.spreadsheetSafe;
        const int* const fields = layout.fields.data();
        const std::size_t count = layout.fields.size();
        char* const start = to;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) *to++ = ',';
            to = putCsvField(to, record, fields[i], guarded);
        }
        // One empty field is written as "", as csv::appendRow writes it: a bare line end would
        // read back as an empty line, and the station's row would be lost.
        if (to == start) to = put(to, "\"\"");
        if (layout.crlf) *to++ = '\r';
        *to++ = '\n';
        return to;
    }
    to = put(to, index == 0 ? "\n{" : ",\n{");
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        if (i > 0) *to++ = ',';
        *to++ = '"';
        to = put(to, kFieldNames[layout.fields[i]]);
        to = put(to, "\":");
        to = putJsonString(to, record, layout.fields[i]);
    }
    *to++ = '}';
    return to;
}

// The rows of `count` records from `records` on, the first of them the export's `index`th, at
// the end of `out`, which grows as they need. Its size is set once at the end: the rows are put
// at a pointer of their own.
void putRows(dbxfile::Block& out, const char* records, std::size_t count, const Layout& layout, std::size_t index) {
    std::size_t used = out.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (out.capacity() - used < kRowRoom) {  // room for the row, the rows so far kept as it grows
            out.resize(used);
            out.resize(used + kRowRoom);
        }
        used = static_cast<std::size_t>(putRow(out.data() + used, records + i * kRecordSize, layout, index + i) -
                                        out.data());
    }
    out.resize(used);
}

// The export's rows are made by three threads at once, each putting the rows of the blocks it
// read into a block of its own, handed on in file order.
constexpr unsigned kLanes = 3;
constexpr std::size_t kBlockRecords = 256;  // about 110 KB, which stays in the processor's cache

// A file that a rename would turn into a plain one (a FIFO, a device, a socket): it is written
// to as it is.
bool isSpecial(const std::string& path) {
    return dbxfile::os::lookAt(path.c_str()).entry == dbxfile::os::Entry::Other;
}

// The export's target: standard output; a FIFO, a device or a socket, written to as it is; or a
// file, which appears only once it is whole, over the file its name leads to, links kept.
class Target {
public:
    explicit Target(const std::string& file) : file_(file == "-" ? std::string() : file) {}
    ~Target() {
        if (direct_ != dbxfile::os::kNoFile) dbxfile::os::close(direct_);
    }
    // False after saying why.
    bool open(Console& console) {
        if (file_.empty()) return true;
        const std::string final = dbxfile::finalTarget(file_);
        if (final.empty()) return cannotWrite(console, errno);
        if (const std::string own = dbxfile::ownFileAt(file_); !own.empty()) {
            report(console, "not exporting into " + file_ + ": it is " + own + "; name another file");
            return false;
        }
        if (isSpecial(final)) {
            using namespace dbxfile::os;
            direct_ = dbxfile::os::open(final.c_str(), Write | NoTerminal | NoFollow);
            return direct_ != dbxfile::os::kNoFile || cannotWrite(console, errno);
        }
        return whole_.begin(final) || cannotWrite(console, errno);
    }
    Sink sink(Console& console) {
        if (file_.empty()) return console.out;
        return [this](std::string_view bytes) {
            errno = 0;
            const dbxfile::os::Handle to = direct_ != dbxfile::os::kNoFile ? direct_ : whole_.fd();
            if (error_ == 0 && !writeAll(to, bytes)) error_ = errno ? errno : EIO;
        };
    }
    // False after saying why; the file the name leads to is then as it was.
    bool commit(Console& console) {
        if (file_.empty()) return true;
        if (error_ != 0) return cannotWrite(console, error_);
        if (direct_ != dbxfile::os::kNoFile)
            return dbxfile::os::close(std::exchange(direct_, dbxfile::os::kNoFile)) || cannotWrite(console, errno);
        return whole_.commit() || cannotWrite(console, errno);
    }

private:
    bool cannotWrite(Console& console, int error) {
        report(console, "cannot write " + file_ + ": " + std::strerror(error));
        return false;
    }
    std::string file_;
    dbxfile::WholeFile whole_;
    dbxfile::os::Handle direct_ = dbxfile::os::kNoFile;
    int error_ = 0;  // the first write's failure
};

// --- the rows of a table: CSV or JSON ---

// Every station's row, made by the lanes and handed on in file order.
Status writeTable(const Sink& sink, const ExportOptions& options) {
    Layout layout;
    layout.fields = options.fields;
    layout.json = options.format == ExportFormat::Json;
    layout.spreadsheetSafe = options.spreadsheetSafe;
    layout.crlf = options.lineEnds != LineEnds::Lf;
    std::string head;
    if (options.byteOrderMark) head += "\xEF\xBB\xBF";
    if (layout.json) {
        head += "[";
    } else if (!options.noHeader) {
        std::vector<std::string> names;
        for (int f : layout.fields) names.emplace_back(kFieldNames[f]);
        csv::appendRow(head, names);  // ends in CRLF; the names hold no line end
        head.resize(head.size() - 2);
        head += layout.crlf ? "\r\n" : "\n";
    }
    sink(head);
    std::array<dbxfile::Block, kLanes> rows;
    std::size_t count = 0;
    const Status status = walkInLanes(
                              dbxfile::kDatabase, kBlockRecords, kLanes,
                              [&](unsigned lane, std::size_t block, const char* records, std::size_t n) {
                                  rows[lane].clear();
                                  putRows(rows[lane], records, n, layout, block * kBlockRecords);
                              },
                              [&](unsigned lane, std::size_t, const char*, std::size_t n) {
                                  if (!rows[lane].empty())
                                      sink(std::string_view(rows[lane].data(), rows[lane].size()));
                                  count += n;
                              })
                              .status;
    if (status == Status::Done && layout.json) sink(count == 0 ? "]\n" : "\n]\n");
    return status;
}

// --- for contest loggers: callsigns, and call history ---

void noteLeftOut(Console& console, std::size_t leftOut) {
    if (leftOut > 0)
        console.err(counted(leftOut, "station") +
                    " left out: the callsign is empty or holds blanks or characters no callsign has\n");
}

// The contest exports read on three threads, as the tables are, in blocks that stay in the cache.
constexpr unsigned kLoggerLanes = 3;

// The super check partial file: every callsign once, sorted, one a line.
Status writeCallsigns(Console& console, const Sink& sink) {
    std::array<std::vector<std::uint64_t>, kLoggerLanes> found;
    std::array<std::size_t, kLoggerLanes> leftOut{};
    std::vector<std::uint64_t> numbers;
    const Status status = walkInLanes(
                              dbxfile::kDatabase, kBlockRecords, kLoggerLanes,
                              [&](unsigned lane, std::size_t, const char* records, std::size_t n) {
                                  found[lane].clear();
                                  for (std::size_t i = 0; i < n; ++i) {
                                      char call[kCallDigits];
                                      const char* end = putLoggerCallsign(call, records + i * kRecordSize);
                                      if (end) found[lane].push_back(callsignNumber(call, static_cast<std::size_t>(end - call)));
                                      else ++leftOut[lane];
                                  }
                              },
                              [&](unsigned lane, std::size_t, const char*, std::size_t) {
                                  numbers.insert(numbers.end(), found[lane].begin(), found[lane].end());
                              })
                              .status;
    if (status != Status::Done) return status;
    radixSort(numbers);
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    constexpr std::size_t kPiece = 1 << 16;  // callsigns written at a time
    std::string out;
    for (std::size_t at = 0; at < numbers.size(); at += kPiece) {
        const std::size_t count = std::min(kPiece, numbers.size() - at);
        out.resize(count * (kCallDigits + 1));
        char* to = out.data();
        for (std::size_t i = at; i < at + count; ++i) to = putCallsignLine(to, numbers[i]);
        sink(std::string_view(out.data(), static_cast<std::size_t>(to - out.data())));
    }
    noteLeftOut(console, leftOut[0] + leftOut[1] + leftOut[2]);
    return status;
}

// A value for a call history line, which loggers split at every comma, at `to`: UTF-8, commas
// and control characters as blanks, no blanks at the ends. Most values are plain ASCII with no
// blank at an end, and copied as they are.
char* putHistoryValue(char* to, const char* record, int field) {
    bool plain = false;
    const std::string_view text = scanField(
        record, field, [](lanes::Bytes v) { return lanes::controlOrHigh(v) | (v == ',') | (v == 0x7F); }, &plain);
    if (plain && (text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return putText(to, text, readableAt(field));
    char* const start = to;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) to = putUtf8(to, c);
        else *to++ = isHistoryBlank(c) ? ' ' : c;
    }
    while (to > start && to[-1] == ' ') --to;
    const char* first = start;
    while (first < to && *first == ' ') ++first;
    std::memmove(start, first, static_cast<std::size_t>(to - first));
    return start + (to - first);
}

// The most one call history line can take: every byte of a value three bytes of UTF-8.
constexpr std::size_t kHistoryRoom = kFieldCount * (3 * 65 + 1) + 16;

// The call history lines of `count` records from `records` on at the end of `out`; returns how
// many were left out.
std::size_t putHistoryLines(dbxfile::Block& out, const char* records, std::size_t count, const std::vector<int>& fields,
                            std::string_view lineEnd) {
    std::size_t used = out.size(), leftOut = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (out.capacity() - used < kHistoryRoom) {  // room for the line, the lines so far kept as it grows
            out.resize(used);
            out.resize(used + kHistoryRoom);
        }
        const char* record = records + i * kRecordSize;
        char* to = putLoggerCallsign(out.data() + used, record);
        if (!to) {
            ++leftOut;
            continue;
        }
        for (std::size_t f = 1; f < fields.size(); ++f) {
            *to++ = ',';
            to = putHistoryValue(to, record, fields[f]);
        }
        to = put(to, lineEnd);
        used = static_cast<std::size_t>(to - out.data());
    }
    out.resize(used);
    return leftOut;
}

// The call history file: a header naming the columns, then a line a station in file order.
Status writeCallHistory(Console& console, const Sink& sink, const ExportOptions& options) {
    const std::string_view lineEnd = options.lineEnds == LineEnds::Crlf ? "\r\n" : "\n";
    std::string head = "!!Order!!";
    for (int f : options.fields) head += std::string(",") + historyColumn(f);
    head += lineEnd;
    sink(head);
    std::array<dbxfile::Block, kLoggerLanes> lines;
    std::array<std::size_t, kLoggerLanes> leftOut{};
    const Status status =
        walkInLanes(
            dbxfile::kDatabase, kBlockRecords, kLoggerLanes,
            [&](unsigned lane, std::size_t, const char* records, std::size_t n) {
                lines[lane].clear();
                leftOut[lane] += putHistoryLines(lines[lane], records, n, options.fields, lineEnd);
            },
            [&](unsigned lane, std::size_t, const char*, std::size_t) {
                if (!lines[lane].empty()) sink(std::string_view(lines[lane].data(), lines[lane].size()));
            })
            .status;
    if (status != Status::Done) return status;
    noteLeftOut(console, leftOut[0] + leftOut[1] + leftOut[2]);
    return status;
}

// --- the options ---

const char* formatName(ExportFormat format) {
    switch (format) {
    case ExportFormat::Csv: return "csv";
    case ExportFormat::Json: return "json";
    case ExportFormat::Scp: return "scp";
    case ExportFormat::CallHistory: return "callhistory";
    }
    return "";
}

// An option that a format has no use for, and why.
struct Refusal {
    const char* option;
    bool ExportOptions::*given;
    ExportFormat format;
    const char* why;
};
constexpr Refusal kRefusals[] = {
    {"--bom", &ExportOptions::byteOrderMark, ExportFormat::Json, "JSON allows no byte order mark"},
    {"--bom", &ExportOptions::byteOrderMark, ExportFormat::Scp, "contest loggers would read it as part of a callsign"},
    {"--bom", &ExportOptions::byteOrderMark, ExportFormat::CallHistory,
     "contest loggers would read it as part of the header"},
    {"--no-header", &ExportOptions::noHeader, ExportFormat::Json, "JSON has no header row"},
    {"--no-header", &ExportOptions::noHeader, ExportFormat::Scp, "the file has no header"},
    {"--no-header", &ExportOptions::noHeader, ExportFormat::CallHistory,
     "contest loggers find the columns by the header"},
    {"--spreadsheet-safe", &ExportOptions::spreadsheetSafe, ExportFormat::Json, "it is for CSV cells"},
    {"--spreadsheet-safe", &ExportOptions::spreadsheetSafe, ExportFormat::Scp, "it is for CSV cells"},
    {"--spreadsheet-safe", &ExportOptions::spreadsheetSafe, ExportFormat::CallHistory,
     "contest loggers would take the ' for part of the value"},
};

// Why these options cannot go together; empty when they can.
std::string refusal(const ExportOptions& options) {
    for (const Refusal& r : kRefusals)
        if (options.*r.given && options.format == r.format)
            return std::string(r.option) + " cannot go with --format " + formatName(r.format) + ": " + r.why;
    const auto with = [&](const char* option, const char* why) {
        return std::string(option) + " cannot go with --format " + formatName(options.format) + ": " + why;
    };
    if (options.lineEnds && options.format == ExportFormat::Json) return with("--line-ends", "JSON's lines end in LF");
    if (options.lineEnds && options.format == ExportFormat::Scp)
        return with("--line-ends", "its lines end in LF, as contest loggers read them");
    if (!options.fields.empty() && options.format == ExportFormat::Scp)
        return with("--fields", "the file holds callsigns alone");
    if (options.format == ExportFormat::CallHistory)
        for (int f : options.fields)
            if (!historyColumn(f)) {
                std::string columns;
                for (const HistoryColumn& column : kHistoryColumns)
                    columns += std::string(columns.empty() ? "" : ", ") + kFieldNames[column.field] + " (" +
                               column.name + ")";
                return std::string("a call history has no column for ") + kFieldNames[f] + "; its fields are " +
                       columns;
            }
    return {};
}

// The fields to give: the format's own when none are named; a call history's callsign first.
std::vector<int> chosenFields(const ExportOptions& options) {
    if (options.format == ExportFormat::CallHistory) {
        if (options.fields.empty()) return {std::begin(kHistoryDefault), std::end(kHistoryDefault)};
        std::vector<int> fields{kCallField};
        for (int f : options.fields)
            if (f != kCallField) fields.push_back(f);
        return fields;
    }
    if (!options.fields.empty()) return options.fields;
    std::vector<int> all;
    for (int f = 0; f < kFieldCount; ++f) all.push_back(f);
    return all;
}

}  // namespace

int exportStations(Console& console, const ExportOptions& given) {
    if (const std::string why = refusal(given); !why.empty()) return report(console, why);
    ExportOptions options = given;
    options.fields = chosenFields(given);
    if (!dbxfile::os::exists(dbxfile::kDatabase)) return noDirectory(console);
    // The target is opened before the lock is taken: opening a FIFO waits for its reader, and the
    // program's saves should not wait as long.
    Target target(options.file);
    if (!target.open(console)) return kFailure;
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    {
        const Sink sink = target.sink(console);
        Status status = Status::Done;
        switch (options.format) {
        case ExportFormat::Csv:
        case ExportFormat::Json: status = writeTable(sink, options); break;
        case ExportFormat::Scp: status = writeCallsigns(console, sink); break;
        case ExportFormat::CallHistory: status = writeCallHistory(console, sink, options); break;
        }
        if (status != Status::Done) return notRead(console, status);
    }
    return target.commit(console) ? kSuccess : kFailure;
}

// --- the command line ---

void describeExport(CLI::App& command, ExportArguments& a) {
    command
        .add_option("--format", a.format,
                    "csv; json; scp: every callsign once, in capitals, sorted, one a line; callhistory: "
                    "!!Order!!,Call,... and a line a station (fields call, name, dok, qth_loc, geburtstag, "
                    "notiz as Call, Name, Exch1, Loc1, BirthDate, UserText). scp and callhistory leave "
                    "out a station whose callsign is empty or holds blanks or characters no callsign has")
        ->option_text("csv|json|scp|callhistory")
        ->check(CLI::IsMember({"csv", "json", "scp", "callhistory"}));
    command.add_option("--fields", a.fields, "the fields to give, in this order, comma-separated: " + kFieldHelp)
        ->option_text("LIST");
    command.add_flag("--bom", a.options.byteOrderMark,
                     "begin with a UTF-8 byte order mark, for spreadsheets "
                     "that want one (CSV only)");
    command.add_flag("--no-header", a.options.noHeader, "CSV without its header row");
    command.add_option("--line-ends", a.lineEnds, "CSV's line ends (crlf) or a call history's (lf)")
        ->option_text("lf|crlf")
        ->check(CLI::IsMember({"lf", "crlf"}));
    command.add_flag("--spreadsheet-safe", a.options.spreadsheetSafe,
                     "CSV: a ' before a cell that begins with =, +, -, @, a tab or a CR, and before such a "
                     "start after a semicolon, tab or line end (a value holding one is quoted), so that a "
                     "spreadsheet splitting at any of them shows it as text instead of running it as a formula");
    command.add_option("FILE", a.options.file,
                       "write here instead of standard output (- is standard output); through links "
                       "to the file they lead to, never over the folder's own files");
}

int runExport(Console& console, ExportArguments& a) {
    a.options.format = a.format == "json"          ? ExportFormat::Json
                       : a.format == "scp"         ? ExportFormat::Scp
                       : a.format == "callhistory" ? ExportFormat::CallHistory
                                                   : ExportFormat::Csv;
    if (!a.lineEnds.empty()) a.options.lineEnds = a.lineEnds == "lf" ? LineEnds::Lf : LineEnds::Crlf;
    if (!a.fields.empty()) {
        std::string bad;
        const std::optional<std::vector<int>> fields = fieldList(a.fields, &bad);
        if (!fields)
            return report(console, inQuotes(bad) + " is no field, or comes twice; the fields are " + kFieldHelp);
        a.options.fields = *fields;
    }
    return exportStations(console, a.options);
}

}  // namespace dbxtool
