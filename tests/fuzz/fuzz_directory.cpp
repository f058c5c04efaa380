// The bytes of a quintara.dbx, looked up, listed, checked, searched and exported, also as CSV
// and JSON, each result held against what the bytes say. A directory that every field of ends in its terminator
// comes back from its own CSV export byte for byte.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/dbxfile.h"
#include "dbxtool/formats/csv.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/locator.h"
#include "dbxtool/shared/text.h"
#include "fuzz_support.h"

namespace {

using dbxfile::kDatabase;
using dbxfile::kFields;
using dbxfile::Status;
using dbxtool::kFieldCount;
using dbxtool::kFieldNames;
using fuzz::escaped;
using fuzz::kRecord;

struct Directory {
    std::string_view bytes;
    std::size_t whole = 0;     // records
    std::size_t fragment = 0;  // bytes after them
    const char* record(std::size_t i) const { return bytes.data() + i * kRecord; }
    std::string_view field(std::size_t i, int f) const {
        return fuzz::text(record(i), kFields[f].offset, kFields[f].capacity);
    }
};

std::string counted(std::size_t n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

// The first whole record with this callsign, or -1.
long firstWith(const Directory& d, std::string_view key) {
    for (std::size_t i = 0; i < d.whole; ++i)
        if (fuzz::callsign(d.record(i)) == key) return static_cast<long>(i);
    return -1;
}

// The list form's line: the callsign in 25 columns, then the name, 65 characters at most.
std::string listLine(const char* record) {
    std::string line(fuzz::callsign(record));
    if (line.size() < 25) line.append(25 - line.size(), ' ');
    line += fuzz::text(record, dbxfile::kName.offset, kRecord);
    if (line.size() > dbxfile::kListLineMax) line.resize(dbxfile::kListLineMax);
    return line;
}

std::string shown(std::string_view ansi) { return dbxtool::displayText(ansi); }

void checkLookup(const Directory& d) {
    std::vector<std::string> keys;
    if (d.whole > 0) keys.emplace_back(fuzz::callsign(d.record(d.whole - 1)));
    if (d.fragment > 0) keys.emplace_back(fuzz::text(d.record(d.whole), 0, d.fragment));  // lies in no whole record
    keys.emplace_back(kRecord + 1, 'A');                                                  // longer than any callsign
    for (const std::string& key : keys) {
        char out[kRecord];
        const dbxfile::Found hit = dbxfile::findFirst(kDatabase, key, out);
        FUZZ_CHECK(hit.status == Status::Done, escaped(key));
        FUZZ_CHECK(hit.length == static_cast<std::int32_t>(d.bytes.size()), std::to_string(hit.length));
        const long want = firstWith(d, key);
        FUZZ_CHECK(hit.found == (want >= 0), escaped(key));
        if (hit.found) {
            FUZZ_CHECK(hit.offset == want * static_cast<long>(kRecord), std::to_string(hit.offset));
            FUZZ_CHECK(std::memcmp(out, d.record(static_cast<std::size_t>(want)), kRecord) == 0, escaped(key));
        }
    }
}

// The list lines of the file, one a whole record and one for a fragment, made of its bytes over
// the record before it.
std::vector<std::string> expectedListLines(const Directory& d) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < d.whole; ++i) lines.push_back(listLine(d.record(i)));
    if (d.fragment > 0) {
        std::string last = d.whole > 0 ? std::string(d.record(d.whole - 1), kRecord) : std::string(kRecord, '\0');
        std::memcpy(last.data(), d.record(d.whole), d.fragment);
        lines.push_back(listLine(last.data()));
    }
    return lines;
}

void checkListing(const Directory& d) {
    std::vector<std::string> got;
    const dbxfile::Walk walk = dbxfile::eachListLine(kDatabase, [&](const char* line) {
        FUZZ_CHECK(std::strlen(line) <= dbxfile::kListLineMax, escaped(line));
        got.emplace_back(line);
    });
    FUZZ_CHECK(walk.status == Status::Done, "eachListLine");
    FUZZ_CHECK(walk.length == static_cast<std::int32_t>(d.bytes.size()), std::to_string(walk.length));
    FUZZ_CHECK(walk.fragmentLength == static_cast<std::int32_t>(d.fragment), std::to_string(walk.fragmentLength));
    std::vector<std::string> want = expectedListLines(d);
    FUZZ_CHECK(got.size() == d.whole + (d.fragment > 0 ? 1 : 0), std::to_string(got.size()));
    for (std::size_t i = 0; i < want.size(); ++i)
        FUZZ_CHECK(got[i] == want[i],
                   "line " + std::to_string(i) + ": " + escaped(got[i]) + " for " + escaped(want[i]));

    // dbxtool list: the same lines in the list box's order, as UTF-8.
    std::stable_sort(want.begin(), want.end(),
                     [](const std::string& a, const std::string& b) { return codepage::compareAnsiNoCase(a, b) < 0; });
    std::string text;
    for (const std::string& line : want) text += shown(line) + "\n";
    const fuzz::Result r = fuzz::dbxtool({"list"});
    FUZZ_CHECK(r.status == 0, r.err);
    FUZZ_CHECK(r.out == text, escaped(r.out) + "\nfor\n" + escaped(text));
}

void checkCheck(const Directory& d) {
    const bool all = !d.bytes.empty() && (d.bytes[0] & 2);
    const fuzz::Result r = all ? fuzz::dbxtool({"check", "--all"}) : fuzz::dbxtool({"check"});
    FUZZ_CHECK(r.status == 0 || r.status == 1, std::to_string(r.status) + r.err);
    if (d.fragment > 0) FUZZ_CHECK(r.status == 1, r.out);
    const std::string first = std::string(kDatabase) + ": " + counted(d.whole, "station") + "\n";
    FUZZ_CHECK(r.out.starts_with(first), escaped(r.out));
    // The last line: "no problems found" or "N problems found", then ", M warnings" when any.
    const std::size_t lastLine = r.out.rfind('\n', r.out.size() >= 2 ? r.out.size() - 2 : 0);
    std::string last = r.out.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    const std::size_t comma = last.find(", ");
    if (comma != std::string::npos && (last.ends_with(" warnings\n") || last.ends_with(" warning\n")))
        last = last.substr(0, comma) + "\n";
    const bool clean = last == "no problems found\n";
    FUZZ_CHECK(r.status == 0 ? clean : !clean && last.ends_with(" found\n"), escaped(r.out));
}

void checkShow(const Directory& d) {
    std::vector<std::string> keys;
    if (d.whole > 0) keys.emplace_back(fuzz::callsign(d.record(0)));
    // A few bytes from the end of the input, zeros left out: a callsign that is rarely stored.
    std::string tail(d.bytes.substr(d.bytes.size() - std::min<std::size_t>(d.bytes.size(), 11)));
    std::erase(tail, '\0');
    keys.push_back(tail);
    for (const std::string& key : keys) {
        if (key.empty()) continue;
        const fuzz::Result r = fuzz::dbxtool({"show", "--", codepage::ansiToUtf8(key)});
        if (firstWith(d, key) >= 0) {
            FUZZ_CHECK(r.status == 0, escaped(key) + r.err);
            FUZZ_CHECK(r.out.starts_with("CALL        " + shown(key) + "\n"), escaped(r.out));
            FUZZ_CHECK(fuzz::countLines(r.out) == 13, escaped(r.out));
        } else {
            FUZZ_CHECK(r.status == 1, escaped(key) + r.err);
            FUZZ_CHECK(r.out.empty(), escaped(r.out));
        }
    }
}

void checkFind(const Directory& d) {
    // '*' matches every callsign: every whole record, in file order, as its list line.
    std::string all;
    for (std::size_t i = 0; i < d.whole; ++i) all += shown(listLine(d.record(i))) + "\n";
    fuzz::Result r = fuzz::dbxtool({"find", "--", "*"});
    FUZZ_CHECK(r.status == (d.whole > 0 ? 0 : 1), r.err);
    FUZZ_CHECK(r.out == all, escaped(r.out) + "\nfor\n" + escaped(all));

    if (d.whole == 0) return;
    // The first record's text in a field chosen by the input, one character made '?' and a '*'
    // after it: the first record must come first.
    const auto pick = static_cast<unsigned char>(d.bytes.back());
    const int f = pick % kFieldCount;
    const std::string text(d.field(0, f));
    std::string pattern = text;
    if (!pattern.empty()) pattern[pick % pattern.size()] = '?';
    pattern += '*';
    r = fuzz::dbxtool({"find", "--field", kFieldNames[f], "--", codepage::ansiToUtf8(pattern)});
    FUZZ_CHECK(r.status == 0, escaped(pattern) + r.err);
    std::string first = shown(listLine(d.record(0)));
    if (f != 0 && f != 2) first += std::string("  (") + kFieldNames[f] + ": " + shown(text) + ")";
    FUZZ_CHECK(r.out.starts_with(first + "\n"), escaped(r.out) + "\nfor\n" + escaped(first));

    // The first record's name as the pattern's own bytes: refused when they are no UTF-8 or
    // hold a character Windows-1252 has not.
    const std::string raw(d.field(0, 2).substr(0, 16));
    if (raw.empty()) return;
    std::string ansi;
    r = fuzz::dbxtool({"find", "--", raw});
    if (codepage::utf8ToAnsi(raw, &ansi))
        FUZZ_CHECK(r.status == 0 || r.status == 1, escaped(raw) + r.err);
    else
        FUZZ_CHECK(r.status == 2 && r.out.empty(), escaped(raw) + r.err);
}

void checkNear(const Directory& d) {
    std::string centre = "JO62QM";
    if (d.whole > 0 && dbxtool::locatorCentre(d.field(0, dbxtool::kLocatorField)))
        centre = d.field(0, dbxtool::kLocatorField);
    std::size_t located = 0;
    for (std::size_t i = 0; i < d.whole; ++i)
        located += dbxtool::locatorCentre(d.field(i, dbxtool::kLocatorField)).has_value();
    // Half the earth's circumference is about 20015 km: every station with a locator is that near.
    // Nothing in range is said by status 1; the note on stations without one goes to standard error.
    fuzz::Result r = fuzz::dbxtool({"near", "--km", "20100", "--", centre});
    FUZZ_CHECK(r.status == (located > 0 ? 0 : 1), r.err);
    FUZZ_CHECK(fuzz::countLines(r.out) == located, escaped(r.out));
    FUZZ_CHECK(fuzz::countLines(r.err) == (located < d.whole ? 1 : 0), escaped(r.err));

    // The first record's locator field as the command line's locator, valid or not.
    if (d.whole == 0 || d.field(0, dbxtool::kLocatorField).empty()) return;
    const std::string given(d.field(0, dbxtool::kLocatorField));
    r = fuzz::dbxtool({"near", "--", given});
    FUZZ_CHECK(r.status == (dbxtool::locatorCentre(given) ? 0 : 2), escaped(given) + r.err);
}

// The results for other programs: list's JSON lines are its lines in its order, each with the
// whole callsign of the record it was made of; find's JSON array is the export's, each object
// with the field that matched after the others.
void checkResultFormats(const Directory& d) {
    struct Listed {
        std::string line, call;
    };
    std::vector<Listed> want;
    for (std::size_t i = 0; i < d.whole; ++i)
        want.push_back({listLine(d.record(i)), std::string(fuzz::callsign(d.record(i)))});
    if (d.fragment > 0) {
        std::string last = d.whole > 0 ? std::string(d.record(d.whole - 1), kRecord) : std::string(kRecord, '\0');
        std::memcpy(last.data(), d.record(d.whole), d.fragment);
        want.push_back({listLine(last.data()), std::string(fuzz::callsign(last.data()))});
    }
    std::stable_sort(want.begin(), want.end(), [](const Listed& a, const Listed& b) {
        return codepage::compareAnsiNoCase(a.line, b.line) < 0;
    });
    fuzz::Result r = fuzz::dbxtool({"list", "--format", "jsonl"});
    FUZZ_CHECK(r.status == 0, r.err);
    std::size_t count = 0;
    for (std::size_t at = 0; at < r.out.size(); ++count) {
        const std::size_t end = r.out.find('\n', at);
        FUZZ_CHECK(end != std::string::npos && count < want.size(), escaped(r.out));
        const std::string line = r.out.substr(at, end - at);
        nlohmann::ordered_json object;
        try {
            object = nlohmann::ordered_json::parse(line);
        } catch (const nlohmann::json::exception& e) {
            fuzz::fail(__FILE__, __LINE__, "a JSON line parses", e.what() + std::string("\n") + escaped(line));
        }
        const nlohmann::ordered_json expected = {{"call", codepage::ansiToUtf8(want[count].call)},
                                                 {"line", codepage::ansiToUtf8(want[count].line)}};
        FUZZ_CHECK(object == expected, escaped(line));
        at = end + 1;
    }
    FUZZ_CHECK(count == want.size(), std::to_string(count));

    r = fuzz::dbxtool({"find", "--format", "json", "--", "*"});
    FUZZ_CHECK(r.status == (d.whole > 0 ? 0 : 1), r.err);
    const std::string matched = ",\"matched\":\"call\"}";  // no string holds an unescaped quote
    std::string rows = r.out;
    for (std::size_t at; (at = rows.find(matched)) != std::string::npos;) rows.erase(at, matched.size() - 1);
    FUZZ_CHECK(rows == fuzz::dbxtool({"export", "--format", "json"}).out, escaped(r.out));
}

// Deletes the stations with the last record's callsign: the others stay in their order, the
// fragment goes, and with none left so does the file.
void checkDelete(const Directory& d) {
    const std::string key = d.whole > 0 ? std::string(fuzz::callsign(d.record(d.whole - 1))) : "DL0NONE";
    std::string kept;
    std::size_t deleted = 0;
    for (std::size_t i = 0; i < d.whole; ++i) {
        if (fuzz::callsign(d.record(i)) == key)
            ++deleted;
        else
            kept.append(d.record(i), kRecord);
    }
    const fuzz::Result r = fuzz::dbxtool({"delete", "--yes", "--", codepage::ansiToUtf8(key)});
    if (deleted == 0) {
        FUZZ_CHECK(r.status == 1, r.err);
        FUZZ_CHECK(fuzz::readFile(kDatabase) == d.bytes, "a deletion of nothing changed the directory");
        return;
    }
    FUZZ_CHECK(r.status == 0, escaped(key) + r.err);
    FUZZ_CHECK(r.out == "deleted " + counted(deleted, "station") + "\n", r.out);
    FUZZ_CHECK(fuzz::exists(kDatabase) == !kept.empty(), "the directory is there, or not");
    FUZZ_CHECK(fuzz::readFile(kDatabase) == kept, "the directory after the deletion");
    FUZZ_CHECK(fuzz::folderFiles() == std::vector<std::string>(kept.empty() ? 0 : 1, kDatabase), "files left behind");
}

bool anyUnterminated(const Directory& d, const std::vector<int>& fields) {
    for (std::size_t i = 0; i < d.whole; ++i)
        for (int f : fields)
            if (d.field(i, f).size() == kFields[f].capacity) return true;
    return false;
}

bool anyRepeated(const Directory& d) {
    std::vector<std::string_view> calls;
    for (std::size_t i = 0; i < d.whole; ++i) calls.push_back(fuzz::callsign(d.record(i)));
    std::sort(calls.begin(), calls.end());
    return std::adjacent_find(calls.begin(), calls.end()) != calls.end();
}

// The fields an export is asked for, chosen by the input's last bytes.
std::vector<int> chosenFields(const Directory& d) {
    const std::size_t n = d.bytes.size();
    const unsigned bits =
        n < 2 ? 0x1FFF : static_cast<unsigned char>(d.bytes[n - 2]) | static_cast<unsigned char>(d.bytes[n - 1]) << 8;
    std::vector<int> fields;
    for (int f = 0; f < kFieldCount; ++f)
        if (!(bits & 0x4000) || (bits & (1u << f))) fields.push_back(f);  // all, or those whose bits are set
    if (bits & 0x8000) std::reverse(fields.begin(), fields.end());
    if (fields.empty()) fields.push_back(0);
    return fields;
}

// A CSV export read back: its header, then each whole record's fields.
void checkCsv(const Directory& d, const std::string& text, const std::vector<int>& fields) {
    dbxtool::csv::Reader reader(text);
    std::vector<std::string> row;
    FUZZ_CHECK(reader.next(row), reader.error());
    FUZZ_CHECK(row.size() == fields.size(), std::to_string(row.size()));
    for (std::size_t c = 0; c < fields.size(); ++c) FUZZ_CHECK(row[c] == kFieldNames[fields[c]], row[c]);
    std::string ansi;
    for (std::size_t i = 0; i < d.whole; ++i) {
        FUZZ_CHECK(reader.next(row),
                   "record " + std::to_string(i) + " has no row: " + reader.error() + "\n" + escaped(text));
        FUZZ_CHECK(row.size() == fields.size(),
                   "record " + std::to_string(i) + ": " + std::to_string(row.size()) + " values");
        for (std::size_t c = 0; c < fields.size(); ++c) {
            FUZZ_CHECK(codepage::utf8ToAnsi(row[c], &ansi), escaped(row[c]));
            FUZZ_CHECK(ansi == d.field(i, fields[c]),
                       "record " + std::to_string(i) + ", " + kFieldNames[fields[c]] + ": " + escaped(ansi));
        }
    }
    FUZZ_CHECK(!reader.next(row), "a row too many: " + escaped(text));
    FUZZ_CHECK(reader.error().empty(), reader.error());
}

std::string fieldList(const std::vector<int>& fields) {
    std::string list;
    for (int f : fields) list += (list.empty() ? "" : ",") + std::string(kFieldNames[f]);
    return list;
}

void checkExports(const Directory& d) {
    const bool bom = !d.bytes.empty() && (d.bytes[0] & 1);
    const std::vector<int> fields = chosenFields(d);

    // The fields the input picks into a file, then imported back: nothing changes, or the import
    // is refused, for want of a call column or for a value that fills its field with no room
    // for the terminator.
    std::vector<std::string> args{"export", "--fields", fieldList(fields), "out.csv"};
    if (bom) args.push_back("--bom");
    fuzz::Result r = fuzz::dbxtool(args);
    FUZZ_CHECK(r.status == 0, r.err);
    const std::vector<std::string> files = fuzz::folderFiles();
    const auto temporary = [](const std::string& name) { return name.starts_with(".out.csv."); };
    FUZZ_CHECK(std::none_of(files.begin(), files.end(), temporary), "a temporary file is left");
    const std::string csv = fuzz::readFile("out.csv");
    FUZZ_CHECK(csv.starts_with(bom ? "\xEF\xBB\xBF" : kFieldNames[fields[0]]), escaped(csv.substr(0, 8)));
    checkCsv(d, csv, fields);

    const bool refused =
        std::find(fields.begin(), fields.end(), dbxtool::kCallField) == fields.end() || anyUnterminated(d, fields);
    r = fuzz::dbxtool({"import", "out.csv"});
    FUZZ_CHECK(r.status == (refused ? 2 : 0), std::to_string(r.status) + r.err);
    if (!refused)
        FUZZ_CHECK(
            r.out == "imported " + counted(d.whole, "row") + ": " + std::to_string(d.whole) + " replaced, 0 added\n",
            r.out);
    FUZZ_CHECK(fuzz::readFile(kDatabase) == d.bytes, "the import of the export changed the directory");

    const bool refusedAsUpdate = refused || anyRepeated(d);
    r = fuzz::dbxtool({"import", "--update-file", "out.csv"});
    FUZZ_CHECK(r.status == (refusedAsUpdate ? 2 : 0), std::to_string(r.status) + r.err);
    FUZZ_CHECK(fuzz::readFile(dbxfile::kUpdate) ==
                   (refusedAsUpdate ? std::string_view() : d.bytes.substr(0, d.whole * kRecord)),
               "quintara.upd is not the whole records");
    FUZZ_CHECK(fuzz::readFile(kDatabase) == d.bytes, "the import as an update file changed the directory");
    std::remove(dbxfile::kUpdate);

    // JSON, every field: an array of one object a record, keys in field order. JSON allows no
    // byte order mark: one asked for is refused.
    if (bom) {
        r = fuzz::dbxtool({"export", "--format", "json", "--bom"});
        FUZZ_CHECK(r.status == 2 && r.out.empty(), r.err);
    }
    r = fuzz::dbxtool({"export", "--format", "json"});
    FUZZ_CHECK(r.status == 0, r.err);
    std::string_view json = r.out;
    nlohmann::ordered_json array;
    try {
        array = nlohmann::ordered_json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        fuzz::fail(__FILE__, __LINE__, "JSON parses", e.what() + std::string("\n") + escaped(json));
    }
    FUZZ_CHECK(array.is_array() && array.size() == d.whole, escaped(json));
    std::string ansi;
    for (std::size_t i = 0; i < d.whole; ++i) {
        const auto& object = array[i];
        FUZZ_CHECK(object.is_object() && object.size() == kFieldCount, object.dump());
        int f = 0;
        for (const auto& [key, value] : object.items()) {
            FUZZ_CHECK(key == kFieldNames[f], key);
            FUZZ_CHECK(value.is_string() && codepage::utf8ToAnsi(value.get<std::string>(), &ansi), value.dump());
            FUZZ_CHECK(ansi == d.field(i, f), "record " + std::to_string(i) + ", " + key + ": " + escaped(ansi));
            ++f;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterPrivateFolder("fuzz_directory", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Directory d;
    d.bytes = std::string_view(reinterpret_cast<const char*>(data), size);
    d.whole = size / kRecord;
    d.fragment = size % kRecord;
    fuzz::clearFolder();
    fuzz::writeFile(kDatabase, d.bytes);

    checkLookup(d);
    checkListing(d);
    checkCheck(d);
    checkShow(d);
    checkFind(d);
    checkNear(d);
    checkResultFormats(d);
    checkExports(d);
    FUZZ_CHECK(fuzz::readFile(kDatabase) == d.bytes, "a reading command changed the directory");
    fuzz::clearFolder();
    fuzz::writeFile(kDatabase, d.bytes);
    checkDelete(d);
    return 0;
}
