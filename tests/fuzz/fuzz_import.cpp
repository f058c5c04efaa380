// A CSV file imported into a small directory, once merged and once as an update file, with
// --truncate and --replace-unmappable as the input's first byte says; its delimiter is found
// from its header, and one that begins with a UTF-16 byte order mark is read as UTF-16. A refused import leaves
// every file as it was; one that is done changes what its rows name and nothing else.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/dbxfile.h"
#include "dbxtool/formats/csv.h"
#include "dbxtool/shared/fields.h"
#include "fuzz_support.h"

namespace {

using dbxfile::kDatabase;
using dbxfile::kFields;
using dbxfile::kUpdate;
using fuzz::escaped;
using fuzz::kRecord;

// The input's first byte, one bit a choice. kTruncate and kReplaceUnmappable become options of
// both imports and steer readRows; kFragment, kNoDirectory and kWaitingUpdate decide what lies in
// the folder beforehand; kOverwrite counts for the update-file run alone. A byte of 9 asks for
// --truncate with no directory there. kFragment has no effect together with kNoDirectory, and the
// two highest bits are ignored.
enum Flags : unsigned {
    kTruncate = 1,
    kReplaceUnmappable = 2,
    kFragment = 4,     // the directory ends in a fragment
    kNoDirectory = 8,  // there is none
    kWaitingUpdate = 16,
    kOverwrite = 32,
};

// Builds one record of kRecord bytes with its callsign at offset 0 and its name in field 2.
// Whatever is not written keeps the fill, so a fill other than zero leaves visible bytes behind
// the terminators.
std::string record(std::string_view call, std::string_view name, char fill = '\0') {
    std::string r(kRecord, fill);
    const auto put = [&](int f, std::string_view text) {
        std::memcpy(r.data() + kFields[f].offset, text.data(), text.size());
        r[kFields[f].offset + text.size()] = '\0';
    };
    // No check against the callsign field's capacity: a long callsign runs on into what follows,
    // terminator and all. The name is put in afterwards, so a callsign that spills cannot
    // overwrite it.
    std::memcpy(r.data(), call.data(), call.size());
    r[call.size()] = '\0';
    put(2, name);
    return r;
}

// A few stations: one callsign twice, one without a terminator, one without a callsign, and
// bytes after the terminators that an import must leave alone.
const std::string kStations = [] {
    std::string s = record("DL1ABC",
                           "Erika M\xFC"
                           "ller",
                           'x');
    // The lengths 4 and 5 take in the terminators. The first DL1ABC thus has values the second one
    // lacks, which shows in checkUpdateFile whether an omitted column was taken from the right
    // station.
    std::memcpy(s.data() + kFields[7].offset, "Z99", 4);
    std::memcpy(s.data() + kFields[8].offset, "JO31", 5);
    return s + record("DK0XYZ", "Hans Beispiel") + record("DL1ABC", "Zweite Station", '\x01') +
           record("DL0VERYLONGCALL", "Spills over") + record("", "Ohne Rufzeichen");
}();
const std::string kFragmentBytes = "DO9FRAG\0half a rec";
// An update file already lying there. Its callsign is not among kStations, so a station merged
// from it by mistake would show up as one no row accounts for.
const std::string kWaiting = record("DL9WAIT", "Waiting to be merged");

// The CSV as the import reads it, worked out again from the reader's rows: the columns, and
// each row's callsign as it is stored.
struct Rows {
    // Field numbers in the order of the header.
    std::vector<int> columns;
    // In row order with repeats kept: checkMerged pairs the first row of a callsign with its first
    // stored station, the second with the second.
    std::vector<std::string> calls;
};

// A file that begins with a UTF-16 byte order mark as UTF-8; nullopt when it is no UTF-16.
std::optional<std::string> fromUtf16(std::string_view bytes) {
    // The caller has already seen one of the two marks, so what is not big-endian here is
    // little-endian.
    const bool big = bytes.starts_with("\xFE\xFF");
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::vector<char32_t> points;
    // Starts behind the two bytes of the mark.
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
        // The bytes 20 AC give 0x20AC when big-endian, 0xAC20 when little-endian.
        const char32_t unit = big ? a << 8 | b : b << 8 | a;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A high surrogate waits as the last point until its low half comes. A low one with no
        // high one waiting makes the text invalid.
        if (low && (points.empty() || points.back() < 0xD800 || points.back() > 0xDBFF)) return std::nullopt;
        // D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The sum is at least 0x10000,
        // so a finished pair is not taken for a waiting surrogate.
        if (low) points.back() = 0x10000 + ((points.back() - 0xD800) << 10) + (unit - 0xDC00);
        else if (!points.empty() && points.back() >= 0xD800 && points.back() <= 0xDBFF) return std::nullopt;
        else points.push_back(unit);
    }
    // The text ended while a high surrogate still waited for its other half.
    if (!points.empty() && points.back() >= 0xD800 && points.back() <= 0xDFFF) return std::nullopt;
    std::string text;
    for (const char32_t c : points) codepage::appendUtf8Character(text, c);
    return text;
}

// The delimiter of the three that splits the first row into field names, each once; else a comma.
char delimiterOf(std::string_view csv) {
    // The order matters when several would do: a header of just "call" holds no delimiter and
    // reads the same with each of them, so the comma wins.
    for (const char delimiter : {',', ';', '\t'}) {
        dbxtool::csv::Reader reader(csv, {}, delimiter);
        std::vector<std::string> names;
        std::set<int> fields;
        // Starts false when there is no first row, so empty text falls through to the comma.
        bool all = reader.next(names);
        for (const std::string& name : names) {
            const std::optional<int> f = dbxtool::fieldNamed(name);
            // The insertion fails for a field already seen, which rules out a header that names
            // one twice.
            all = all && f && fields.insert(*f).second;
        }
        if (all) return delimiter;
    }
    return ',';
}

// Gives nullopt for a file the import must not accept. The test holds this one way: a successful
// import needs a value here, but dbxtool may still refuse a file that this function reads.
std::optional<Rows> readRows(std::string_view file, unsigned flags) {
    std::optional<std::string> decoded;
    if (file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF")) {
        decoded = fromUtf16(file);
        if (!decoded) return std::nullopt;
    }
    // The view points into decoded, which therefore has to live as long as the reader.
    const std::string_view csv = decoded ? std::string_view(*decoded) : file;
    dbxtool::csv::Reader reader(csv, {}, delimiterOf(csv));
    std::vector<std::string> values;
    if (!reader.next(values)) return std::nullopt;
    Rows rows;
    for (const std::string& name : values) {
        const std::optional<int> f = dbxtool::fieldNamed(name);
        if (!f) return std::nullopt;
        rows.columns.push_back(*f);
    }
    const auto call = std::find(rows.columns.begin(), rows.columns.end(), dbxtool::kCallField);
    if (call == rows.columns.end()) return std::nullopt;
    const std::size_t callColumn = static_cast<std::size_t>(call - rows.columns.begin());
    std::string ansi;
    // One byte of the field is kept for the terminator.
    const std::size_t room = dbxfile::kCall.capacity - 1;
    const char replacement = flags & kReplaceUnmappable ? '?' : 0;
    while (reader.next(values)) {
        // A row shorter or longer than the header refuses the whole file, not just that row.
        if (values.size() != rows.columns.size()) return std::nullopt;
        const std::string_view call = values[callColumn];
        // Set to where in the UTF-8 the conversion failed, so that the good part before it can be
        // converted alone.
        std::size_t badAt = 0;
        if (!codepage::utf8ToAnsi(call, &ansi, replacement, &badAt)) {
            // --truncate cuts away what lies beyond the field's room without looking at it.
            if (!(flags & kTruncate)) return std::nullopt;
            codepage::utf8ToAnsi(call.substr(0, badAt), &ansi, replacement);
            // If the good part already fills the room, the bad character lies in what is cut off.
            // With room for n characters, n good ones before it pass and n - 1 do not.
            if (ansi.size() < room) return std::nullopt;
        }
        // The minimum keeps resize from padding a short callsign with zeros. Without --truncate a
        // callsign too long stays whole and is not refused here.
        if (flags & kTruncate) ansi.resize(std::min(ansi.size(), room));
        rows.calls.push_back(ansi);
    }
    // next() returns false at the end and on an error alike. Without this test a malformed file
    // would pass for a shorter one.
    if (!reader.error().empty()) return std::nullopt;
    return rows;
}

// Rows read and written again come back the same.
void checkCsvRoundTrip(std::string_view csv) {
    // Runs on arbitrary bytes with the reader's default settings. An error in the input is not a
    // failure here: the rows read before it are the ones that must survive.
    dbxtool::csv::Reader reader(csv);
    std::vector<std::vector<std::string>> rows;
    for (std::vector<std::string> row; reader.next(row);) rows.push_back(row);
    std::string again;
    dbxtool::csv::appendRow(again, {"first"});  // so that no field of theirs can begin the text
    for (const auto& row : rows) dbxtool::csv::appendRow(again, row);
    dbxtool::csv::Reader back(again);
    std::vector<std::string> row;
    FUZZ_CHECK(back.next(row) && row == std::vector<std::string>{"first"}, escaped(again));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(back.next(row), "row " + std::to_string(i) + ": " + back.error() + "\n" + escaped(again));
        FUZZ_CHECK(row == rows[i], "row " + std::to_string(i) + " comes back otherwise from " + escaped(again));
    }
    // Being at the end is not enough: the reader must have stopped there without an error.
    FUZZ_CHECK(!back.next(row) && back.error().empty(), "more rows: " + escaped(again));
}

// The whole contents of the folder after a run, sorted for comparison with folderFiles(). Because
// the lists must be equal, a temporary file left behind fails the check as well.
std::vector<std::string> expectedFiles(bool directory, bool update) {
    std::vector<std::string> files{"in.csv"};
    if (directory) files.emplace_back(kDatabase);
    if (update) files.emplace_back(kUpdate);
    std::sort(files.begin(), files.end());
    return files;
}

std::string filesText(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) text += " " + escaped(f);
    return text;
}

std::string counted(std::size_t n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

// What a refusal must look like: status 2, nothing on standard output and a message on standard
// error. With no directory, before is empty; the list of files then tells a missing directory from
// an empty one.
void checkUnchanged(const fuzz::Result& r, std::string_view before, bool directory, bool waiting, const char* how) {
    FUZZ_CHECK(r.status == 2, std::string(how) + ": status " + std::to_string(r.status) + r.err);
    FUZZ_CHECK(r.out.empty() && !r.err.empty(), r.out);
    FUZZ_CHECK(fuzz::readFile(kDatabase) == before, std::string(how) + ": a refused import changed the directory");
    FUZZ_CHECK(fuzz::readFile(kUpdate) == (waiting ? kWaiting : ""), std::string(how) + ": quintara.upd");
    const std::vector<std::string> files = fuzz::folderFiles();
    FUZZ_CHECK(files == expectedFiles(directory, waiting), std::string(how) + ": files" + filesText(files));
}

// The merged import: each row over the next stored station of its callsign, the rest added.
void checkMerged(const fuzz::Result& r, const Rows& rows, std::string_view before, bool waiting) {
    // The division drops a fragment, which is no station and can match no row.
    const std::size_t stored = before.size() / kRecord;
    std::map<std::string, std::vector<std::size_t>> storedAt;
    for (std::size_t i = 0; i < stored; ++i)
        storedAt[std::string(fuzz::callsign(before.data() + i * kRecord))].push_back(i);
    std::map<std::string, std::size_t> used;
    std::set<std::size_t> replacedAt;
    std::vector<std::string> added;
    for (const std::string& call : rows.calls) {
        // How many earlier rows had this callsign. DL1ABC is stored as records 0 and 2, so three
        // rows for it replace 0, replace 2 and add one: "imported 3 rows: 2 replaced, 1 added".
        const std::size_t k = used[call]++;
        const auto it = storedAt.find(call);
        if (it != storedAt.end() && k < it->second.size())
            replacedAt.insert(it->second[k]);
        else
            added.push_back(call);
    }
    const std::string said = "imported " + counted(rows.calls.size(), "row") + ": " +
                             std::to_string(replacedAt.size()) + " replaced, " + std::to_string(added.size()) +
                             " added\n";
    FUZZ_CHECK(r.out == said, r.out + "for\n" + said);
    const std::string after = fuzz::readFile(kDatabase);
    // Without additions the length and the fragment stay as they were. With one, the new record
    // begins where the fragment was, so five stations and one addition make exactly six records.
    // The lengths are compared first, which keeps substr within the text.
    if (added.empty())
        FUZZ_CHECK(after.size() == before.size() && after.substr(stored * kRecord) == before.substr(stored * kRecord),
                   "the fragment did not stay");
    else
        FUZZ_CHECK(after.size() == (stored + added.size()) * kRecord, "length " + std::to_string(after.size()));
    for (std::size_t i = 0; i < stored; ++i) {
        const std::string_view was = before.substr(i * kRecord, kRecord),
                               now = std::string_view(after).substr(i * kRecord, kRecord);
        // Rows holds no values but callsigns, so a replaced record is checked by its callsign. A
        // record that no row names must match in each byte, those behind the terminators included.
        if (replacedAt.count(i))
            FUZZ_CHECK(fuzz::callsign(now.data()) == fuzz::callsign(was.data()),
                       "record " + std::to_string(i) + ": " + escaped(now));
        else
            FUZZ_CHECK(now == was, "record " + std::to_string(i) + " named by no row changed: " + escaped(now));
    }
    // Added stations follow the stored ones in the order of their rows.
    for (std::size_t a = 0; a < added.size(); ++a) {
        const char* now = after.data() + (stored + a) * kRecord;
        FUZZ_CHECK(fuzz::callsign(now) == added[a],
                   "added record " + std::to_string(a) + ": " + escaped(fuzz::callsign(now)));
    }
    FUZZ_CHECK(fuzz::readFile(kUpdate) == (waiting ? kWaiting : ""), "the merged import touched quintara.upd");
    const std::vector<std::string> files = fuzz::folderFiles();
    FUZZ_CHECK(files == expectedFiles(true, waiting), "files" + filesText(files));  // made when there was none
}

// The import as an update file: a row a record, each callsign once, over the first stored
// station of its callsign; the directory untouched.
void checkUpdateFile(const fuzz::Result& r, const Rows& rows, std::string_view before, bool directory) {
    FUZZ_CHECK(r.out == "wrote " + counted(rows.calls.size(), "station") + " to quintara.upd\n", r.out);
    // Repeats are fine in a merged import but not here: success with one in the CSV is itself the
    // failure.
    FUZZ_CHECK(std::set<std::string>(rows.calls.begin(), rows.calls.end()).size() == rows.calls.size(),
               "a callsign twice in an update file");
    FUZZ_CHECK(fuzz::readFile(kDatabase) == before, "the import as an update file changed the directory");
    const std::string update = fuzz::readFile(kUpdate);
    FUZZ_CHECK(update.size() == rows.calls.size() * kRecord, "length " + std::to_string(update.size()));
    for (std::size_t i = 0; i < rows.calls.size(); ++i) {
        const char* u = update.data() + i * kRecord;
        FUZZ_CHECK(fuzz::callsign(u) == rows.calls[i],
                   "record " + std::to_string(i) + ": " + escaped(fuzz::callsign(u)));
        const char* first = nullptr;
        // Stops at the first match and does not look at a fragment. A row for DL1ABC is held
        // against record 0, with its Z99 and JO31, and not against record 2.
        for (std::size_t s = 0; s + kRecord <= before.size() && !first; s += kRecord)
            if (fuzz::callsign(before.data() + s) == rows.calls[i]) first = before.data() + s;
        // Every field the CSV leaves out is the stored station's, or empty.
        for (int f = 0; f < dbxtool::kFieldCount; ++f) {
            // The values of these columns are not kept in Rows, so there is nothing to compare
            // them with.
            if (std::find(rows.columns.begin(), rows.columns.end(), f) != rows.columns.end()) continue;
            // The field's full capacity, not just its text: the stored station's bytes behind the
            // terminator have to be carried over too.
            const std::string_view got(u + kFields[f].offset, kFields[f].capacity);
            const std::string want = first ? std::string(first + kFields[f].offset, kFields[f].capacity)
                                           : std::string(kFields[f].capacity, '\0');
            FUZZ_CHECK(got == want,
                       "record " + std::to_string(i) + ", " + dbxtool::kFieldNames[f] + ": " + escaped(got));
        }
    }
    const std::vector<std::string> files = fuzz::folderFiles();
    FUZZ_CHECK(files == expectedFiles(directory, true), "files" + filesText(files));
}

// Starts each run from the same state, since the run before may have changed the directory or left
// an update file. Returns the directory's bytes for the later comparison, empty when there is
// none.
std::string setUp(std::string_view csv, unsigned flags, bool waiting) {
    fuzz::clearFolder();
    fuzz::writeFile("in.csv", csv);
    std::string before;
    if (!(flags & kNoDirectory)) {
        before = kStations + (flags & kFragment ? kFragmentBytes : "");
        fuzz::writeFile(kDatabase, before);
    }
    if (waiting) fuzz::writeFile(kUpdate, kWaiting);
    return before;
}

}  // namespace

// libFuzzer calls this once, before the first input. The file names used here are relative, so the
// private folder has to be entered by then.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterPrivateFolder("fuzz_import", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input counts as flags of 0 and an empty CSV.
    const unsigned flags = size > 0 ? data[0] : 0;
    const std::string_view csv = std::string_view(reinterpret_cast<const char*>(data), size).substr(size > 0 ? 1 : 0);
    const bool directory = !(flags & kNoDirectory);
    checkCsvRoundTrip(csv);
    // One reading serves both runs, as it depends on the file and the two options but not on what
    // is stored.
    const std::optional<Rows> rows = readRows(csv, flags);

    std::vector<std::string> options;
    if (flags & kTruncate) options.emplace_back("--truncate");
    if (flags & kReplaceUnmappable) options.emplace_back("--replace-unmappable");

    // Merged into the directory.
    {
        const std::string before = setUp(csv, flags, flags & kWaitingUpdate);
        std::vector<std::string> args{"import", "in.csv"};
        args.insert(args.end(), options.begin(), options.end());
        const fuzz::Result r = fuzz::dbxtool(args);
        if (r.status != 0) {
            checkUnchanged(r, before, directory, flags & kWaitingUpdate, "import");
        } else {
            // Has to come before rows is dereferenced below.
            FUZZ_CHECK(rows.has_value(), "an import of a CSV that does not read was done");
            checkMerged(r, *rows, before, flags & kWaitingUpdate);
        }
    }
    // Written as the update file.
    {
        const bool waiting = flags & kWaitingUpdate;
        const std::string before = setUp(csv, flags, waiting);
        std::vector<std::string> args{"import", "--update-file", "in.csv"};
        if (flags & kOverwrite) args.emplace_back("--overwrite");
        args.insert(args.end(), options.begin(), options.end());
        const fuzz::Result r = fuzz::dbxtool(args);
        // A waiting update file must not be replaced without --overwrite. Should such a run report
        // success, it still goes to checkUnchanged, which fails on any status but 2.
        if (r.status != 0 || (waiting && !(flags & kOverwrite))) {
            checkUnchanged(r, before, directory, waiting, "import --update-file");
        } else {
            FUZZ_CHECK(rows.has_value(), "an import of a CSV that does not read was done");
            checkUpdateFile(r, *rows, before, directory);
        }
    }
    return 0;
}
