// list, find and near as CSV, JSON and JSON lines: read back by a CSV and a JSON reader, so that a
// value escaped wrongly or a separator left out shows.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dbxtool/formats/csv.h"
#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

enum { kCall, kOldcall, kName, kBorn, kStreet, kZip, kTown, kDok, kLocator, kTel, kMail, kPr, kNote };

// A row as read back: its columns' names and values, in order; a JSON number by its figures.
using Row = std::vector<std::pair<std::string, std::string>>;

std::vector<Row> csvRows(const std::string& out) {
    std::vector<Row> rows;
    dbxtool::csv::Reader reader(out);
    std::vector<std::string> header, fields;
    EXPECT_TRUE(reader.next(header)) << "a header row, also when nothing is found";
    while (reader.next(fields)) {
        EXPECT_EQ(fields.size(), header.size()) << out;
        Row row;
        for (std::size_t i = 0; i < fields.size() && i < header.size(); ++i) row.emplace_back(header[i], fields[i]);
        rows.push_back(row);
    }
    EXPECT_EQ(reader.error(), "") << out;
    EXPECT_TRUE(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) << "rows end in CRLF: " << out;
    return rows;
}

Row jsonRow(const nlohmann::ordered_json& object) {
    EXPECT_TRUE(object.is_object()) << object.dump();
    Row row;
    for (const auto& [key, value] : object.items())
        row.emplace_back(key, value.is_string() ? value.get<std::string>() : "#" + value.dump());
    return row;
}

std::vector<Row> jsonRows(const std::string& out) {
    std::vector<Row> rows;
    const nlohmann::ordered_json all = nlohmann::ordered_json::parse(out);  // throws on a fault
    EXPECT_TRUE(all.is_array());
    for (const nlohmann::ordered_json& object : all) rows.push_back(jsonRow(object));
    return rows;
}

std::vector<Row> jsonLineRows(const std::string& out) {
    std::vector<Row> rows;
    EXPECT_TRUE(out.empty() || out.back() == '\n') << out;
    for (const std::string& line : lines(out)) rows.push_back(jsonRow(nlohmann::ordered_json::parse(line)));
    return rows;
}

std::vector<Row> rowsOf(const std::string& format, const std::string& out) {
    if (format == "csv") return csvRows(out);
    if (format == "json") return jsonRows(out);
    return jsonLineRows(out);
}

// A figure as rowsOf gives it from JSON, where it is a number; CSV has it as text.
std::string figure(const std::string& format, const std::string& figures) {
    return format == "csv" ? figures : "#" + figures;
}

// A name with a quote, a comma, a backslash, a control byte and an umlaut (Windows-1252), and
// as UTF-8, the control byte kept.
const std::string kHardName = "M\xFCller, \"Jo\" \\ \x01!";
const std::string kHardNameUtf8 = "M\xC3\xBCller, \"Jo\" \\ \x01!";

const std::string kHome = station({{kCall, "DL1ABC"}, {kName, kHardName}, {kLocator, "JO62QM"}, {kTown, "Berlin"}});
const std::string kNext = station({{kCall, "DK0XYZ"}, {kName, "Hans"}, {kLocator, "JO62QN"}, {kDok, "C12"}});
const std::string kFar = station({{kCall, "G4XYZ"}, {kName, "Far"}, {kLocator, "FN31"}});

// The fields of a station as find gives them, under the export's names.
Row fieldsOf(const std::vector<std::pair<int, std::string>>& utf8, const std::string& matched) {
    static const char* const names[] = {"call", "oldcall", "name", "geburtstag", "strasse", "plz",   "ort",
                                        "dok",  "qth_loc", "tel",  "e_mail",     "pr_adr",  "notiz"};
    Row row;
    for (const char* name : names) row.emplace_back(name, "");
    for (const auto& [f, value] : utf8) row[f].second = value;
    row.emplace_back("matched", matched);
    return row;
}

TEST_F(Dbxtool, ListFindAndNearGiveTheirColumnsInEveryFormat) {
    writeFile("quintara.dbx", join({kFar, kHome, kNext}));
    struct Case {
        std::vector<std::string> arguments;
        std::vector<Row> (*expected)(const std::string& format);
    };
    const Case cases[] = {
        {{"list"},
         [](const std::string&) {
             return std::vector<Row>{{{"call", "DK0XYZ"}, {"line", "DK0XYZ                   Hans"}},
                                     {{"call", "DL1ABC"}, {"line", "DL1ABC                   " + kHardNameUtf8}},
                                     {{"call", "G4XYZ"}, {"line", "G4XYZ                    Far"}}};
         }},
        {{"find", "jo62*"},
         [](const std::string&) {
             return std::vector<Row>{
                 fieldsOf({{kCall, "DL1ABC"}, {kName, kHardNameUtf8}, {kTown, "Berlin"}, {kLocator, "JO62QM"}},
                          "qth_loc"),
                 fieldsOf({{kCall, "DK0XYZ"}, {kName, "Hans"}, {kDok, "C12"}, {kLocator, "JO62QN"}}, "qth_loc")};
         }},
        {{"find", "--field", "name", "*\xC3\x9C*"},  // Ü finds ü
         [](const std::string&) {
             return std::vector<Row>{fieldsOf(
                 {{kCall, "DL1ABC"}, {kName, kHardNameUtf8}, {kTown, "Berlin"}, {kLocator, "JO62QM"}}, "name")};
         }},
        // JO62QN's centre is 2.5' of latitude north of JO62QM's: 4.6 km at 0 degrees.
        {{"near", "JO62QM", "--km", "10"},
         [](const std::string& format) {
             return std::vector<Row>{{{"call", "DL1ABC"},
                                      {"qth_loc", "JO62QM"},
                                      {"name", kHardNameUtf8},
                                      {"km", figure(format, "0.0")},
                                      {"bearing", figure(format, "0.0")}},
                                     {{"call", "DK0XYZ"},
                                      {"qth_loc", "JO62QN"},
                                      {"name", "Hans"},
                                      {"km", figure(format, "4.6")},
                                      {"bearing", figure(format, "0.0")}}};
         }},
    };
    for (const Case& c : cases) {
        const Result text = dbxtool(c.arguments);
        ASSERT_EQ(text.status, 0) << c.arguments[1];
        std::vector<std::string> asText = c.arguments;
        asText.insert(asText.end(), {"--format", "text"});
        EXPECT_EQ(dbxtool(asText).out, text.out) << "text is the default";
        for (const std::string format : {"csv", "json", "jsonl"}) {
            std::vector<std::string> arguments = c.arguments;
            arguments.insert(arguments.end(), {"--format", format});
            const Result r = dbxtool(arguments);
            EXPECT_EQ(r.status, 0) << format << " " << c.arguments[1];
            EXPECT_EQ(r.err, text.err) << format;
            EXPECT_EQ(rowsOf(format, r.out), c.expected(format)) << format << " " << c.arguments[1] << "\n" << r.out;
            EXPECT_NE(r.out.substr(0, 3), "\xEF\xBB\xBF") << "no byte order mark";
            if (format != "csv") {
                EXPECT_NE(r.out.find("\\u0001"), std::string::npos) << "the control byte escaped";
            }
        }
    }
    // The figures as numbers with one decimal, as the text shows them.
    const Result jsonl = dbxtool({"near", "JO62QM", "--format", "jsonl"});
    EXPECT_NE(jsonl.out.find("\"km\":4.6,\"bearing\":0.0}\n"), std::string::npos) << jsonl.out;
    EXPECT_EQ(dbxtool({"near", "JO62QM", "--format", "xml"}).status, 2);
}

// A callsign without a terminator runs on for a hundred bytes, longer than the line shows; the
// fragment at the end makes a line of its bytes over the record before it.
TEST_F(Dbxtool, ListGivesEachLinesWholeCallsignFragmentIncluded) {
    std::string longCall(kRecord, 'K');
    longCall[100] = '\0';
    writeFile("quintara.dbx", join({kHome, longCall}) + std::string("ZZ9Q\0qq", 7));
    const std::vector<Row> expected = {
        {{"call", "DL1ABC"}, {"line", "DL1ABC                   " + kHardNameUtf8}},
        {{"call", std::string(100, 'K')}, {"line", std::string(65, 'K')}},
        {{"call", "ZZ9Q"}, {"line", "ZZ9Q" + std::string(21, ' ') + std::string(40, 'K')}}};
    for (const std::string format : {"csv", "json", "jsonl"}) {
        const Result r = dbxtool({"list", "--format", format});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rowsOf(format, r.out), expected) << format;
    }
}

TEST_F(Dbxtool, NothingFoundStillGivesAHeaderOrAnEmptyArray) {
    writeFile("quintara.dbx", join({kHome, station({{kCall, "NOLOC"}})}));
    const std::string findHeader =
        "call,oldcall,name,geburtstag,strasse,plz,ort,dok,qth_loc,tel,e_mail,pr_adr,notiz,matched\r\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string csv;
        std::string err;
    };
    const Case cases[] = {
        {{"find", "nobody"}, 1, findHeader, ""},
        {{"near", "FN31", "--km", "1"}, 1, "call,qth_loc,name,km,bearing\r\n",
         "1 station without a valid QTH locator left out\n"},
    };
    for (const Case& c : cases) {
        for (const auto& [format, out] : std::vector<std::pair<std::string, std::string>>{
                 {"csv", c.csv}, {"json", "[]\n"}, {"jsonl", ""}}) {
            std::vector<std::string> arguments = c.arguments;
            arguments.insert(arguments.end(), {"--format", format});
            const Result r = dbxtool(arguments);
            EXPECT_EQ(r.status, c.status) << format << " " << c.arguments[0];
            EXPECT_EQ(r.out, out) << format << " " << c.arguments[0];
            EXPECT_EQ(r.err, c.err) << format << " " << c.arguments[0];
        }
    }
    writeFile("quintara.dbx", "");
    EXPECT_EQ(dbxtool({"list", "--format", "csv"}).out, "call,line\r\n");
    EXPECT_EQ(dbxtool({"list", "--format", "json"}).out, "[]\n");
    EXPECT_EQ(dbxtool({"list", "--format", "jsonl"}).out, "");
    // A directory that cannot be read gives no header before its message.
    std::remove("quintara.dbx");
    const Result missing = dbxtool({"find", "x", "--format", "json"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
}

// Every byte there is, in every field: find's rows are the export's, with the field that matched
// after them.
TEST_F(Dbxtool, FindGivesTheFieldsAsTheExportWritesThem) {
    std::mt19937 rng(7);
    std::vector<std::string> records;
    for (int i = 0; i < 64; ++i) {
        std::string record(kRecord, '\0');
        for (char& b : record) b = static_cast<char>(rng() % 4 == 0 ? 0 : rng() % 256);
        records.push_back(record);
    }
    writeFile("quintara.dbx", join(records));
    const Result json = dbxtool({"find", "*", "--format", "json"});
    ASSERT_EQ(json.status, 0);
    std::string withoutMatched = json.out;
    for (std::size_t at; (at = withoutMatched.find(",\"matched\":\"call\"}")) != std::string::npos;)
        withoutMatched.erase(at, std::string(",\"matched\":\"call\"").size());
    EXPECT_EQ(withoutMatched, dbxtool({"export", "--format", "json"}).out);
    EXPECT_TRUE(nlohmann::json::accept(json.out));

    const Result csv = dbxtool({"find", "*", "--format", "csv"});
    const std::string exported = dbxtool({"export"}).out;
    std::vector<std::vector<std::string>> exportRows, findRows;
    std::vector<std::string> fields;
    for (dbxtool::csv::Reader reader(exported); reader.next(fields);) exportRows.push_back(fields);
    for (dbxtool::csv::Reader reader(csv.out); reader.next(fields);) findRows.push_back(fields);
    ASSERT_EQ(findRows.size(), exportRows.size());
    for (std::size_t i = 0; i < findRows.size(); ++i) {
        exportRows[i].push_back(i == 0 ? "matched" : "call");
        EXPECT_EQ(findRows[i], exportRows[i]) << "row " << i;
    }
}

}  // namespace
}  // namespace dbxtooltest
