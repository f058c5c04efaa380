// The reading commands list, find and near.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/listorder.h"
#include "dbxtool/commands/lookup.h"
#include "dbxtool/commands/options.h"
#include "dbxtool/formats/csv.h"
#include "dbxtool/formats/json.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/lanes.h"
#include "dbxtool/shared/locator.h"
#include "dbxtool/shared/text.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::Status;

// --- the results for other programs ---

// A value's bytes that a CSV cannot hold as they are, the same in Windows-1252 and UTF-8: all
// but printable ASCII, and the comma and the quote.
lanes::Mask notPlainCsv(lanes::Bytes v) { return lanes::controlOrHigh(v) | (v == 0x7F) | (v == ',') | (v == '"'); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Results as a table: CSV with a header row of the column names, as the export writes it; a
// JSON array of objects, its strings as the export writes them; or a JSON object a line. A row
// gives every column once, in order; values are Windows-1252 texts, or figures.
class ResultTable {
public:
    ResultTable(Output& out, ResultFormat format, std::vector<std::string_view> columns)
        : out_(out), format_(format), columns_(std::move(columns)) {
        for (std::size_t i = 0; i < columns_.size(); ++i)  // what goes before each value
            keys_.push_back(format_ == ResultFormat::Csv ? std::string(i > 0 ? "," : "")
                                                         : (i > 0 ? ",\"" : "\"") + std::string(columns_[i]) + "\":");
    }
    ResultTable(const ResultTable&) = delete;
    ResultTable& operator=(const ResultTable&) = delete;

    // `readable`: as many bytes from the text's start on may be loaded, when more than its own.
    void text(std::string_view ansi, std::size_t readable = 0) {
        readable = std::max(readable, ansi.size());
        const bool plain = format_ == ResultFormat::Csv ? noneFlagged(ansi, readable, kNotPlainCsv)
                                                        : noneFlagged(ansi, readable, kNeedsJsonEscape);
        putText(ansi, plain, readable);
    }
    // A field of a record: found and looked at in one pass, as the export does.
    void field(const char* record, int field) {
        const dbxfile::Field& f = dbxfile::kFields[field];
        const std::size_t readable = dbxfile::kRecordSize - f.offset;
        bool flagged = false;
        const std::size_t length =
            format_ == ResultFormat::Csv
                ? lanes::scanText(record + f.offset, f.capacity, readable, kNotPlainCsv, &flagged)
                : lanes::scanText(record + f.offset, f.capacity, readable, kNeedsJsonEscape, &flagged);
        putText({record + f.offset, length}, !flagged, readable);
    }
    void number(std::string_view figures) { endValue(put(beginValue(figures.size()), figures)); }
    void endRow() {
        std::string& out = out_.buffer();
        out.append(row_.data(), used_);
        switch (format_) {
        case ResultFormat::Csv: out += "\r\n"; break;
        case ResultFormat::Json: out += '}'; break;
        case ResultFormat::Jsonl: out += "}\n"; break;
        case ResultFormat::Text: break;
        }
        used_ = 0;
        ++rows_;
        column_ = 0;
        out_.maybeFlush();
    }
    // The end of the JSON array, which is there with no row too, for a reader to parse.
    void finish() {
        start();
        if (format_ == ResultFormat::Json) out_ << (rows_ == 0 ? "]\n" : "\n]\n");
    }

private:
    static constexpr auto kNotPlainCsv = [](lanes::Bytes v) { return notPlainCsv(v); };
    static constexpr auto kNeedsJsonEscape = [](lanes::Bytes v) { return needsJsonEscape(v); };
    // Room a value's bytes may be copied with beyond their own: a short text is copied as sixteen
    // bytes at once.
    static constexpr std::size_t kSlack = lanes::kWidth;

    static char* put(char* to, std::string_view bytes) {
        if (bytes.empty()) return to;  // an empty view may have no bytes at all to copy from
        std::memcpy(to, bytes.data(), bytes.size());
        return to + bytes.size();
    }
    static char* putShort(char* to, std::string_view bytes, std::size_t readable) {
        if (bytes.size() > lanes::kWidth || readable < lanes::kWidth) return put(to, bytes);
        std::memcpy(to, bytes.data(), lanes::kWidth);
        return to + bytes.size();
    }
    // `plain`: no byte needs more than a copy, in JSON or in CSV.
    void putText(std::string_view ansi, bool plain, std::size_t readable) {
        if (format_ != ResultFormat::Csv) {
            char* to = beginValue(6 * ansi.size() + 2);
            *to++ = '"';
            to = plain ? putShort(to, ansi, readable) : putJsonText(to, ansi);
            *to++ = '"';
            endValue(to);
            return;
        }
        // Printable ASCII without a comma or a quote: what csv::appendField gives too, quoted
        // only for a blank at an end, which a reader could trim.
        if (plain) {
            const bool quoted = !ansi.empty() && (isBlank(ansi.front()) || isBlank(ansi.back()));
            char* to = beginValue(ansi.size() + 2);
            if (quoted) *to++ = '"';
            to = putShort(to, ansi, readable);
            if (quoted) *to++ = '"';
            endValue(to);
            return;
        }
        utf8_.clear();
        codepage::appendUtf8(utf8_, ansi);
        field_.clear();
        csv::appendField(field_, utf8_);
        endValue(put(beginValue(field_.size()), field_));
    }
    // The header row or the array's bracket, written with the first row or at the end, so that
    // a command that fails before it prints nothing.
    void start() {
        if (std::exchange(started_, true)) return;
        if (format_ == ResultFormat::Csv) {
            const std::vector<std::string> names(columns_.begin(), columns_.end());
            csv::appendRow(out_.buffer(), names);
        } else if (format_ == ResultFormat::Json) {
            out_ << "[";
        }
    }
    // The row is put together at a pointer of its own, then handed on whole: the next value's
    // key goes at its end with room for `bytes` more, where the value is put.
    char* beginValue(std::size_t bytes) {
        start();
        std::string_view opening;
        if (column_ == 0 && format_ == ResultFormat::Json) opening = rows_ == 0 ? "\n{" : ",\n{";
        else if (column_ == 0 && format_ == ResultFormat::Jsonl) opening = "{";
        const std::string& key = keys_[column_++];
        const std::size_t need = used_ + opening.size() + key.size() + bytes + kSlack;
        if (row_.size() < need) row_.resize(std::max(need, 2 * row_.size()));
        return put(put(row_.data() + used_, opening), key);
    }
    void endValue(const char* end) { used_ = static_cast<std::size_t>(end - row_.data()); }

    Output& out_;
    ResultFormat format_;
    std::vector<std::string_view> columns_;
    std::vector<std::string> keys_;  // CSV's comma, or JSON's comma, name and colon
    std::size_t column_ = 0;
    std::size_t rows_ = 0;
    bool started_ = false;
    std::vector<char> row_;  // the row so far, its first `used_` bytes
    std::size_t used_ = 0;
    std::string utf8_, field_;  // a CSV value, converted, then quoted
};

// --- find and near ---

// A station's line in the results: the list form's line of it.
void appendStationLine(std::string& out, const char* record) {
    char line[dbxfile::kListLineMax + 1];
    dbxfile::listLine(record, line);
    appendDisplayText(out, line);
}

// The field that matches, or -1.
int matchingField(const Pattern& pattern, const char* record, const std::optional<int>& only) {
    if (only) return pattern.matches(fieldText(record, *only)) ? *only : -1;
    for (int f = 0; f < kFieldCount; ++f)
        if (pattern.matches(fieldText(record, f))) return f;
    return -1;
}

constexpr double kKmPerDegree = 6371.0 * 3.14159265358979323846 / 180.0;  // along a meridian

struct NearStation {
    double km;
    double bearing;
    std::string call;
    std::string locator;
    std::string name;
};

// The stations near, a line each: distance, bearing, callsign, locator and name in columns.
void writeNearText(Output& out, const std::vector<NearStation>& found) {
    for (const NearStation& s : found) {
        char figures[48];
        std::snprintf(figures, sizeof figures, "%8.1f km %5.1f\xC2\xB0  ", s.km, s.bearing);
        std::string& line = out.buffer();
        line += figures;
        appendColumn(line, s.call, 12);
        if (s.name.empty()) {
            appendDisplayText(line, s.locator);
        } else {
            appendColumn(line, s.locator, 10);
            appendDisplayText(line, s.name);
        }
        line += '\n';
        out.maybeFlush();
    }
}

// The same as a table, the figures as the text shows them.
void writeNearTable(Output& out, ResultFormat format, const std::vector<NearStation>& found) {
    ResultTable table(out, format, {"call", "qth_loc", "name", "km", "bearing"});
    for (const NearStation& s : found) {
        char km[32], bearing[32];
        std::snprintf(km, sizeof km, "%.1f", s.km);
        std::snprintf(bearing, sizeof bearing, "%.1f", s.bearing);
        table.text(s.call);
        table.text(s.locator);
        table.text(s.name);
        table.number(km);
        table.number(bearing);
        table.endRow();
    }
    table.finish();
}

using dbxfile::SortedLine;

// The list lines as eachListLine gives them, each with the callsign of the record it was made of.
template <typename Take>
dbxfile::Walk eachListLineWithCall(const Take& take) {
    char record[dbxfile::kRecordSize] = {};
    char line[dbxfile::kListLineMax + 1] = {};
    const dbxfile::Walk walk = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* at, std::int32_t) {
        std::memcpy(record, at, dbxfile::kRecordSize);
        dbxfile::listLine(record, line);
        take(line, dbxfile::callsignOf(record));
        return true;
    }, record);
    if (walk.status == Status::Done && walk.fragmentLength > 0) {  // its bytes over the record before
        dbxfile::listLine(record, line);
        take(line, dbxfile::callsignOf(record));
    }
    return walk;
}

// The callsign kept in the buffer after its line: its length in two bytes, then its bytes only
// when the line cannot hold it. Else it is the line's beginning, in the cache lines read anyway.
constexpr std::size_t kCallLengthBytes = 2;

void keepCall(std::string& lines, std::string_view line, std::string_view call) {
    const auto length = static_cast<std::uint16_t>(call.size());  // at most a record's 438 bytes
    lines.append(reinterpret_cast<const char*>(&length), kCallLengthBytes);
    if (call.size() > line.size()) lines += call;
}

std::string_view keptCall(const std::string& lines, const SortedLine& line) {
    const char* at = lines.data() + line.offset;
    std::uint16_t length = 0;
    std::memcpy(&length, at + line.length, kCallLengthBytes);
    return {length <= line.length ? at : at + line.length + kCallLengthBytes, length};
}

}  // namespace

int listStations(Console& console, const ListOptions& options) {
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    // All lines in one buffer, for a table each with its callsign after it; the list box's order:
    // by capitals, equal lines as they came.
    const bool withCalls = options.format != ResultFormat::Text;
    std::string lines;
    std::vector<SortedLine> sorted;
    // Without a size the buffers grow as they fill.
    if (const dbxfile::StationFileSize size = dbxfile::stationFileSize(dbxfile::kDatabase); size.status == Status::Done) {
        const std::size_t records = static_cast<std::size_t>(size.wholeRecords()) + 1;
        sorted.reserve(records);
        // Pages that stay untouched cost nothing.
        lines.reserve(records * (dbxfile::kListLineMax + (withCalls ? kCallLengthBytes : 0)));
    }
    const auto take = [&](std::string_view line) {
        sorted.push_back({codepage::ansiSortKey(line), static_cast<std::uint32_t>(lines.size()),
                          static_cast<std::uint32_t>(line.size())});
        lines += line;
    };
    const Status read = withCalls ? eachListLineWithCall([&](const char* lineText, std::string_view call) {
                                        const std::string_view line(lineText);
                                        take(line);
                                        keepCall(lines, line, call);
                                    }).status
                                  : dbxfile::eachListLine(dbxfile::kDatabase, [&](const char* line) {
                                        take(line);
                                    }).status;
    if (read != Status::Done) return notRead(console, read);
    lock.reset();
    const auto text = [&](const SortedLine& s) { return std::string_view(lines).substr(s.offset, s.length); };
    dbxfile::sortListLines(sorted.data(), sorted.size(), text);
    // The lines lie in the buffer in file order, the sorted ones anywhere in it: those a few
    // ahead are asked for from memory early. A line is at most 65 bytes, in two cache lines.
    constexpr std::size_t kAhead = 16;
    Output out(console.out);
    if (withCalls) {
        ResultTable table(out, options.format, {"call", "line"});
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i + kAhead < sorted.size()) {  // the line, and the callsign's length after it
                const SortedLine& ahead = sorted[i + kAhead];
                __builtin_prefetch(lines.data() + ahead.offset);
                __builtin_prefetch(lines.data() + ahead.offset + ahead.length + kCallLengthBytes - 1);
            }
            const std::string_view call = keptCall(lines, sorted[i]), line = text(sorted[i]);
            const auto readable = [&](std::string_view t) { return lines.size() - (t.data() - lines.data()); };
            table.text(call, readable(call));
            table.text(line, readable(line));
            table.endRow();
        }
        table.finish();
        return kSuccess;
    }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i + kAhead < sorted.size()) {
            const SortedLine& ahead = sorted[i + kAhead];
            __builtin_prefetch(lines.data() + ahead.offset);
            __builtin_prefetch(lines.data() + ahead.offset + ahead.length);
        }
        appendDisplayText(out.buffer(), text(sorted[i]));
        out << "\n";
        out.maybeFlush();
    }
    return kSuccess;
}

int findStations(Console& console, const FindOptions& options) {
    std::string pattern;
    if (!argumentToAnsi(options.pattern, &pattern))
        return report(console, "the pattern " + inQuotes(pattern) + " holds a character no station can hold");
    const Pattern compiled(pattern);
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    Output out(console.out);
    std::optional<ResultTable> table;
    if (options.format != ResultFormat::Text) {
        std::vector<std::string_view> columns;
        for (int f = 0; f < kFieldCount; ++f) columns.emplace_back(kFieldNames[f]);
        columns.emplace_back("matched");
        table.emplace(out, options.format, std::move(columns));
    }
    std::size_t hits = 0;
    if (const Status read = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
            if (!options.field && !compiled.mayMatchWithin(record, dbxfile::kRecordSize)) return true;
            const int field = matchingField(compiled, record, options.field);
            if (field < 0) return true;
            ++hits;
            if (table) {
                for (int f = 0; f < kFieldCount; ++f) table->field(record, f);
                table->text(kFieldNames[field]);
                table->endRow();
                return true;
            }
            std::string& line = out.buffer();
            appendStationLine(line, record);
            if (field != kCallField && field != 2) {
                line += "  (";
                line += kFieldNames[field];
                line += ": ";
                appendDisplayText(line, fieldText(record, field));
                line += ')';
            }
            line += '\n';
            out.maybeFlush();
            return true;
        }).status;
        read != Status::Done)
        return notRead(console, read);
    if (table) table->finish();
    return hits > 0 ? kSuccess : kNoResult;
}

int nearStations(Console& console, const NearOptions& options) {
    const std::optional<LatLon> centre = locatorCentre(options.locator);
    if (!centre)
        return report(console, "\"" + displayText(options.locator) +
                                   "\" is no QTH locator: two letters A-R, two digits, and optionally two letters "
                                   "A-X and two more digits");
    if (!(options.km >= 0) || !std::isfinite(options.km))
        return report(console, "the distance must be a number of kilometres, 0 or more");
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    std::vector<NearStation> found;
    std::size_t withoutLocator = 0;
    if (const Status read = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
            const std::string_view text = fieldText(record, kLocatorField);
            const std::optional<LatLon> at = locatorCentre(text);
            if (!at) {
                ++withoutLocator;
                return true;
            }
            // No great circle is shorter than the difference in latitude: most stations are
            // turned away by it before any trigonometry.
            if (std::abs(at->lat - centre->lat) * kKmPerDegree > options.km + 1e-6) return true;
            const double km = distanceKm(*centre, *at);
            if (km <= options.km)
                found.push_back({km, bearingDegrees(*centre, *at), std::string(dbxfile::callsignOf(record)),
                                 std::string(text), std::string(fieldText(record, 2))});
            return true;
        }).status;
        read != Status::Done)
        return notRead(console, read);
    lock.reset();
    std::stable_sort(found.begin(), found.end(),
                     [](const NearStation& a, const NearStation& b) { return a.km < b.km; });
    Output out(console.out);
    if (options.format == ResultFormat::Text) writeNearText(out, found);
    else writeNearTable(out, options.format, found);
    out.flush();
    // A note, not a station: standard output keeps the stations alone, for the programs it feeds.
    if (withoutLocator > 0) console.err(counted(withoutLocator, "station") + " without a valid QTH locator left out\n");
    return found.empty() ? kNoResult : kSuccess;
}

// --- the command line ---

namespace {

// --format of list, find and near: text for a person, or a table for other programs.
void addResultFormat(CLI::App& command, std::string& format, const std::string& columns) {
    command
        .add_option("--format", format,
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

}  // namespace

void describeList(CLI::App& command, ListArguments& a) {
    addResultFormat(command, a.format, "call, line (the list form's line)");
}

int runList(Console& console, ListArguments& a) {
    a.options.format = resultFormatNamed(a.format);
    return listStations(console, a.options);
}

void describeFind(CLI::App& command, FindArguments& a) {
    command.add_option("--field", a.field, "only this field: " + kFieldHelp)->option_text("NAME");
    command.add_option("PATTERN", a.options.pattern, "the pattern, e.g. 'DL*' or '*müller*'")->required();
    addResultFormat(command, a.format,
                    "every field (" + kFieldHelp + "), then matched: the name of the field that matched");
}

int runFind(Console& console, FindArguments& a) {
    a.options.format = resultFormatNamed(a.format);
    if (!a.field.empty()) {
        a.options.field = fieldNamed(a.field);
        if (!a.options.field)
            return report(console, inQuotes(a.field) + " is no field; the fields are " + kFieldHelp);
    }
    return findStations(console, a.options);
}

void describeNear(CLI::App& command, NearArguments& a) {
    command.add_option("LOCATOR", a.options.locator, "a Maidenhead locator of 4, 6 or 8 characters, e.g. JO31le")
        ->required();
    command.add_option("--km", a.options.km, "the greatest distance in km")
        ->option_text("N (50)")
        ->check(countOf("kilometres"));
    addResultFormat(command, a.format, "call, qth_loc, name, km, bearing (in degrees)");
}

int runNear(Console& console, NearArguments& a) {
    a.options.format = resultFormatNamed(a.format);
    return nearStations(console, a.options);
}

}  // namespace dbxtool
