// Each of dbxtool's commands on small station files built byte by byte.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "codepage/codepage.h"
#include "dbxfile/os.h"
#include "dbxfile/record.h"
#include "dbxtool/formats/csv.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/text.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

enum { kCall, kOldcall, kName, kBorn, kStreet, kZip, kTown, kDok, kLocator, kTel, kMail, kPr, kNote };

const std::string Erika = station({{kCall, "DL1ABC"},
                                   {kName, "Erika M\xFCller"},
                                   {kDok, "Z99"},
                                   {kLocator, "JO31"},
                                   {kTel, "030 1234"},
                                   {kNote, "QRV 2 m"}});
const std::string Hans = station({{kCall, "DK0XYZ"}, {kName, "Hans Beispiel"}, {kDok, "C12"}, {kLocator, "JO32"}});

std::string repeated(std::string_view text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// --- show ---

TEST_F(Dbxtool, ShowGivesTheFirstStationFieldByFieldAsTheCardShowsIt) {
    std::string second = Erika;
    setField(second, kName, "Someone Else");
    writeFile("quintara.dbx", join({Hans, Erika, second}));
    const Result r = dbxtool({"show", "DL1ABC"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> card = lines(r.out);
    ASSERT_EQ(card.size(), 13u);
    EXPECT_EQ(card[0], "CALL        DL1ABC");
    EXPECT_EQ(card[2], "Name        Erika M\xC3\xBCller");
    EXPECT_EQ(card[7], "DOK         Z99");
    EXPECT_EQ(card[12], "Comment     QRV 2 m");
    EXPECT_EQ(card[1], "OLD CALL    ");
}

TEST_F(Dbxtool, ShowWithoutAHitNamesTheClosestStoredCallsigns) {
    const char* const stored[] = {"G4XYZ",
                                  "DL0ABC",
                                  "dl0abc",
                                  "DL0 ABC",
                                  "DL\330ABC",  // DLØABC
                                  "DL0AB",
                                  "DL0ABCD",
                                  "DL1ABC",
                                  "DL0ABC",
                                  "DL11ABC"};
    std::vector<std::string> records;
    for (const char* call : stored) records.push_back(makeRecord(call, "x"));
    writeFile("quintara.dbx", join(records));
    const Result r = dbxtool({"show", "Dl0aBc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The same but for case, blanks and the slashed zero first, then one character away; each
    // callsign once, in file order.
    EXPECT_EQ(lines(r.err), (std::vector<std::string>{
                                "dbxtool: no station with the callsign \"Dl0aBc\"; the closest stored:", "  DL0ABC",
                                "  dl0abc", "  DL0 ABC",
                                "  DL\xC3\x98"
                                "ABC",
                                "  DL0AB", "  DL0ABCD", "  DL1ABC"}));
}

TEST_F(Dbxtool, ShowNamesAtMostTenAndNothingWhenNoneIsClose) {
    std::vector<std::string> records;
    for (char c = 'A'; c <= 'P'; ++c) records.push_back(makeRecord(std::string("DL1AB") + c));
    writeFile("quintara.dbx", join(records));
    EXPECT_EQ(lines(dbxtool({"show", "DL1ABZ"}).err).size(), 11u);
    EXPECT_EQ(dbxtool({"show", "G4XYZ"}).err, "dbxtool: no station with the callsign \"G4XYZ\"\n");
    writeFile("quintara.dbx", makeRecord("DL?ABC"));  // a snowman is no question mark
    EXPECT_EQ(dbxtool({"show",
                       "DL\xE2\x98\x83"
                       "ABC"})
                  .status,
              1);
}

// Many callsigns at once: each answered exactly as a show of it alone, in the order given.

// A directory with hits, near misses and a question mark in a callsign.
void writeLookupDirectory() {
    std::string second = Erika;
    setField(second, kName, "Someone Else");
    writeFile("quintara.dbx", join({Hans, makeRecord("DL0ABC"), Erika, makeRecord("dl0abc"), makeRecord("DL0AB"),
                                    second, makeRecord("DL?ABC"), makeRecord("DL1AB" "\xD8")}));
}

// What single shows of each callsign give, one after another; the status 1 when any is missing.
Result oneByOne(const std::vector<std::string>& calls) {
    Result all{0, "", ""};
    for (const std::string& call : calls) {
        const Result one = dbxtool({"show", call});
        all.out += one.out;
        all.err += one.err;
        all.status = std::max(all.status, one.status);
    }
    return all;
}

const std::vector<std::vector<std::string>> kLookupCases = {
    {"DL1ABC", "DK0XYZ"},                          // hits
    {"DL0ABD", "G4XYZ", "Dl0aBc", "DL1AB0"},       // misses, with and without the closest
    {"DL1ABC", "DL0ABD", "DL1ABC", "DL0ABD"},      // duplicates, each answered each time
    {"dk0xyz", "DK0XYZ", "dl1abc"},                // lower case
    {"DL\xE2\x98\x83" "ABC", "DL?ABC"},            // a snowman is no question mark
    {"DL0 ABC", "D", ""},                          // blanks, one character, none at all
};

TEST_F(Dbxtool, ShowOfManyCallsignsAnswersEachAsAShowOfItAlone) {
    writeLookupDirectory();
    for (const std::vector<std::string>& calls : kLookupCases) {
        const Result expected = oneByOne(calls);
        std::vector<std::string> arguments{"show"};
        arguments.insert(arguments.end(), calls.begin(), calls.end());
        const Result r = dbxtool(arguments);
        EXPECT_EQ(r.out, expected.out) << calls[0];
        EXPECT_EQ(r.err, expected.err) << calls[0];
        EXPECT_EQ(r.status, expected.status) << calls[0];
    }
}

TEST_F(Dbxtool, ShowFromAFileAnswersEveryLineSkippingEmptyOnes) {
    writeLookupDirectory();
    for (const std::vector<std::string>& calls : kLookupCases) {
        std::string file = "\xEF\xBB\xBF";  // a byte order mark, as some editors write
        std::vector<std::string> nonEmpty;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            file += calls[i] + (i % 2 ? "\r\n" : "\n\n \t\n");  // CR LF, empty and blank lines
            if (!calls[i].empty()) nonEmpty.push_back(calls[i]);
        }
        file.pop_back();  // the last line without its end
        writeFile("calls.txt", file);
        const Result expected = oneByOne(nonEmpty);
        const Result r = dbxtool({"show", "--from", "calls.txt"});
        EXPECT_EQ(r.out, expected.out) << calls[0];
        EXPECT_EQ(r.err, expected.err) << calls[0];
        EXPECT_EQ(r.status, expected.status) << calls[0];
    }
    // The callsigns given come first.
    writeFile("calls.txt", "DL1ABC\n");
    EXPECT_EQ(dbxtool({"show", "DK0XYZ", "--from", "calls.txt"}).out, oneByOne({"DK0XYZ", "DL1ABC"}).out);
    writeFile("calls.txt", "\n\n");
    const Result none = dbxtool({"show", "--from", "calls.txt"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out + none.err, "");
}

// A few callsigns are compared with the first sixteen bytes of each record, many looked up
// through hashes, their closest in a second reading: all give the same answers on callsigns near
// that width, repeated, close to others, with blanks, capitals or Ø, spilling past their field,
// empty, or only in a fragment at the end.
TEST_F(Dbxtool, ShowOfOneCallsignAnswersAsAmongManyOnEveryKindOfStoredCallsign) {
    const std::vector<std::string> records = {
        makeRecord("DL1ABC", "first", ' '), makeRecord("dl1abc"), makeRecord("DL1ABC", "second"),
        makeRecord("XDL1ABC"), makeRecord("L1ABC", "", ' '), makeRecord("DL1XBC"), makeRecord("DL1BAC"),
        makeRecord("DL 1ABC"), makeRecord("DL\xD8" "ABC"), makeRecord("ABCDEFGHIJKLMNO"),
        makeRecord("ABCDEFGHIJKLMNOP"), makeRecord("ABCDEFGHIJKLMNOPQRST", "spills"), makeRecord(""),
        makeRecord("\xC4" "BC", "", ' ')};
    writeFile("quintara.dbx", join(records) + makeRecord("G4XYZ").substr(0, 100));
    std::vector<std::vector<std::string>> cases = {
        {"DL1ABC", "dl1abc", "DL1ABD"},                              // hits, repeated; a miss close to them
        {"DL1ABX", "L1ABC", "DL1AB", "DL1ABCDE", "DL1ACB"},          // one added, dropped, changed; two apart
        {"dl1 abc", "DL0ABC", "dl\xC3\xB8" "abc", "DL0ABD"},          // blanks, Ø, capitals
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMNOX"},   // at the sixteen bytes' width
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOQ", "ABCDEFGHIJKLMNOPQ"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRS"},             // spilling into the next field
        {"", "X", "\xC3\xA4" "bc", "\xC3\xA4" "bd"},                    // empty, one character, ä
        {"G4XYZ", "G4XY"},                                           // only in the fragment
    };
    std::vector<std::string> all;  // so many that the closest are looked for in a second reading
    for (const std::vector<std::string>& calls : cases) all.insert(all.end(), calls.begin(), calls.end());
    cases.push_back(all);
    const auto expectSame = [](const Result& r, const Result& expected, const std::string& label) {
        EXPECT_EQ(r.out, expected.out) << label;
        EXPECT_EQ(r.err, expected.err) << label;
        EXPECT_EQ(r.status, expected.status) << label;
    };
    for (const std::vector<std::string>& calls : cases) {
        std::vector<std::string> arguments{"show"};
        arguments.insert(arguments.end(), calls.begin(), calls.end());
        expectSame(dbxtool(arguments), oneByOne(calls), calls[0]);
        std::string file;
        std::vector<std::string> listed;  // --from skips empty lines
        for (const std::string& call : calls) {
            file += call + "\n";
            if (!call.empty()) listed.push_back(call);
        }
        writeFile("calls.txt", file);
        expectSame(dbxtool({"show", "--from", "calls.txt"}), oneByOne(listed), "--from " + calls[0]);
    }
}

TEST_F(Dbxtool, ShowFromAFileRefusesLinesThatAreNoCallsignAndLooksUpNothing) {
    writeLookupDirectory();
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"DL1ABC\n" + std::string(256, 'A') + "\n", "line 2: longer than 255 bytes"},
        {"DL1ABC\n" + std::string(100000, ' ') + "x\n", "line 2: longer than 255 bytes"},
        {"DK0XYZ\nDL1\xFC" "BC\n", "line 2: no UTF-8 text"},
        {"DL1ABC\t2024-05-01\n", "line 1: holds a control character or a tab"},
        {std::string("DL1\0ABC\n", 8), "line 1: holds a control character"},
    };
    for (const auto& c : cases) {
        writeFile("calls.txt", c.file);
        const Result r = dbxtool({"show", "--from", "calls.txt"});
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_NE(r.err.find("nothing was looked up: calls.txt holds lines that are no callsign"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::string many;
    for (int i = 0; i < 30; ++i) many += "\x01\n";
    writeFile("calls.txt", many);
    EXPECT_NE(dbxtool({"show", "--from", "calls.txt"}).err.find("... and 10 more"), std::string::npos);
}

TEST_F(Dbxtool, ShowFromAFileThatCannotBeReadSaysWhy) {
    writeLookupDirectory();
    const Result missing = dbxtool({"show", "--from", "no-such-file"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read no-such-file"), std::string::npos) << missing.err;
    std::filesystem::create_directory("folder");
    const Result folder = dbxtool({"show", "--from", "folder"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("folder is a directory, not a plain file"), std::string::npos) << folder.err;
    EXPECT_EQ(dbxtool({"show"}).status, 2);
#ifndef _WIN32
    writeFile("secret.txt", "DL1ABC\n");
    std::filesystem::permissions("secret.txt", std::filesystem::perms::none);
    if (std::FILE* readable = std::fopen("secret.txt", "r")) {
        std::fclose(readable);  // root reads it all the same
    } else {
        const Result unreadable = dbxtool({"show", "--from", "secret.txt"});
        EXPECT_EQ(unreadable.status, 2);
        EXPECT_NE(unreadable.err.find("cannot read secret.txt"), std::string::npos) << unreadable.err;
    }
    // A FIFO is refused at once, without waiting for a writer.
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    const Result fifo = dbxtool({"show", "--from", "pipe"});
    EXPECT_EQ(fifo.status, 2);
    EXPECT_NE(fifo.err.find("pipe is a FIFO, not a plain file; give it on standard input"), std::string::npos)
        << fifo.err;
#endif
}

// --- list ---

TEST_F(Dbxtool, ListGivesTheListFormsLinesInItsOrderFragmentIncluded) {
    const std::string b = makeRecord("dk2b", "lower");
    writeFile("quintara.dbx", join({makeRecord("DK2B", "first"),
                                    makeRecord("\xE4"
                                               "A",
                                               "umlaut"),
                                    b, makeRecord("dk3c", "Anna"), makeRecord("DK3C", "anna"),
                                    makeRecord("Dk3c", "Ann"), makeRecord("DK1A", "one")}) +
                                  std::string("ZZ9Q\0qqqqq", 10));
    const Result r = dbxtool({"list"});
    EXPECT_EQ(r.status, 0);
    // Sorted by capitals with equal lines in file order, a prefix first; the fragment's line
    // keeps the name of the record before it.
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"DK1A                     one", "DK2B                     first",
                                                      "dk2b                     lower", "Dk3c                     Ann",
                                                      "dk3c                     Anna", "DK3C                     anna",
                                                      "ZZ9Q                     one",
                                                      "\xC3\xA4"
                                                      "A                       umlaut"}));
}

// Many lines: the list is a stable sort of the list form's lines by their capitals. Callsigns
// mostly share their first two characters, repeat, differ in case, hold bytes from 0x80 on, run
// longer than the eight bytes compared first, or are empty.
TEST_F(Dbxtool, ListIsAStableSortByCapitalsOfManyLines) {
    std::mt19937 rng(65);
    const std::string letters = "DdLlKk1A\xE4\xC4\x9A\x8A\xFF\x9F ";
    const std::string stems[] = {"", "DL", "DL1ABCD", "dl1abcd\xE4"};  // seven and eight bytes shared
    std::vector<std::string> records, expected;
    for (int i = 0; i < 3000; ++i) {
        std::string call = stems[rng() % 4];
        for (std::size_t n = rng() % (rng() % 8 ? 4 : 20); n > 0; --n) call += letters[rng() % letters.size()];
        records.push_back(rng() % 10 == 0 && i > 0 ? records[rng() % i]
                                                    : makeRecord(call, std::string(1, letters[rng() % letters.size()])));
        char line[dbxfile::kListLineMax + 1];
        dbxfile::listLine(records.back().data(), line);
        expected.push_back(line);
    }
    writeFile("quintara.dbx", join(records));
    std::stable_sort(expected.begin(), expected.end(),
                     [](const std::string& a, const std::string& b) { return codepage::compareAnsiNoCase(a, b) < 0; });
    for (std::string& line : expected) line = dbxtool::displayText(line);
    EXPECT_EQ(lines(dbxtool({"list"}).out), expected);
}

// --- find ---

TEST_F(Dbxtool, FindMatchesPatternsInOneFieldOrAnyInFileOrder) {
    writeFile("quintara.dbx", join({Erika, Hans}));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> lines;
    };
    const std::string erikaLine = "DL1ABC                   Erika M\xC3\xBCller";
    const std::string hansLine = "DK0XYZ                   Hans Beispiel";
    const Case cases[] = {
        {{"find", "D*"}, 0, {erikaLine, hansLine}},
        {{"find", "*M\xC3\x9CLLER"}, 0, {erikaLine}},  // Ü finds ü
        {{"find", "--field", "dok", "c1?"}, 0, {hansLine + "  (dok: C12)"}},
        {{"find", "--field", "NAME", "Hans*"}, 0, {hansLine}},
        {{"find", "--field", "call", "*ABC*"}, 0, {erikaLine}},
        {{"find", "--field", "dok", "DL*"}, 1, {}},
        {{"find", "JO3?"}, 0, {erikaLine + "  (qth_loc: JO31)", hansLine + "  (qth_loc: JO32)"}},
    };
    for (const Case& c : cases) {
        const Result r = dbxtool(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments.back();
        EXPECT_EQ(lines(r.out), c.lines) << c.arguments.back();
    }
    EXPECT_EQ(dbxtool({"find", "--field", "colour", "x"}).status, 2);
    EXPECT_EQ(dbxtool({"find", "\xE2\x98\x83"}).status, 2);  // no station can hold a snowman
}

// --- near ---

TEST_F(Dbxtool, NearGivesDistancesAndBearingsWorkedOutByHandNearestFirst) {
    // From the centre of JO31 (51.5 N, 7 E): JO32's centre is 1 degree north, R * pi / 180 =
    // 111.2 km at 0 degrees; JO41's is 2 degrees east: 2R asin(cos 51.5 sin 1) = 138.4 km at
    // 89.2; JO20's is one south and two west: 178.7 km at 232.3; FN31 is across the Atlantic.
    // JO31LE's centre, 51.1875 N 6.9583 E, is 0.3125 degrees south (34.75 km) and 0.0417 west
    // (0.0417 * cos 51.3 * 111.19 = 2.9 km): 34.9 km, at 180 + atan(2.9 / 34.75) = 184.8.
    writeFile("quintara.dbx",
              join({station({{kCall, "FAR"}, {kLocator, "FN31"}}), station({{kCall, "EAST"}, {kLocator, "jo41"}}),
                    station({{kCall, "NONE"}, {kLocator, "        "}}), station({{kCall, "NORTH"}, {kLocator, "JO32"}}),
                    station({{kCall, "HOME"}, {kLocator, "JO31LE"}}), station({{kCall, "BAD"}, {kLocator, "XX99"}}),
                    station({{kCall, "SW"}, {kLocator, "JO20"}})}));
    Result r = dbxtool({"near", "JO31", "--km", "150"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"    34.9 km 184.8\xC2\xB0  HOME        JO31LE",
                                                      "   111.2 km   0.0\xC2\xB0  NORTH       JO32",
                                                      "   138.4 km  89.2\xC2\xB0  EAST        jo41"}));
    EXPECT_EQ(r.err, "2 stations without a valid QTH locator left out\n") << "a note, on standard error";
    r = dbxtool({"near", "jo31"});
    EXPECT_EQ(lines(r.out), std::vector<std::string>{"    34.9 km 184.8\xC2\xB0  HOME        JO31LE"});
    r = dbxtool({"near", "JO31", "--km", "10"});
    EXPECT_EQ(r.status, 1) << "nothing in range, as find says of no match";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(dbxtool({"near", "JO31", "--km", "200"}).out)[3], "   178.7 km 232.3\xC2\xB0  SW          JO20");
    EXPECT_EQ(dbxtool({"near", "JO3"}).status, 2);
    EXPECT_EQ(dbxtool({"near", "JO31", "--km", "-1"}).status, 2);
}

// --- export and import ---

// Stations that test a CSV: umlauts, commas, quotes, blanks at the ends, an empty field, and
// bytes after the terminators that an import must leave alone.
std::vector<std::string> awkwardStations() {
    std::string a = station({{kCall, "DL1ABC"},
                             {kName, "M\xFCller, J\xFCrgen \"Jo\""},
                             {kTown, " K\xF6ln "},
                             {kNote, "\x80 5, \"quoted\""},
                             {kStreet,
                              "Stra\xDF"
                              "e 1"}},
                            'x');
    for (int f = 0; f < 13; ++f)
        if (f != kCall && f != kName && f != kTown && f != kNote && f != kStreet) setField(a, f, "");
    std::string b = station({{kCall, "G4XYZ"}, {kName, "Smith"}, {kMail, "a@b.c"}});
    return {a, b, Hans};
}

TEST_F(Dbxtool, ExportThenImportChangesNoByte) {
    writeFile("quintara.dbx", join(awkwardStations()));
    const std::string before = readFile("quintara.dbx");
    ASSERT_EQ(dbxtool({"export", "stations.csv"}).status, 0);
    const Result r = dbxtool({"import", "stations.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "imported 3 rows: 3 replaced, 0 added\n");
    EXPECT_EQ(readFile("quintara.dbx"), before);
    // Into a folder without a directory, the same stations in the same order.
    writeFile("quintara.dbx", "");
    std::remove("quintara.dbx");
    ASSERT_EQ(dbxtool({"import", "stations.csv"}).status, 0);
    ASSERT_EQ(dbxtool({"export", "again.csv"}).status, 0);
    EXPECT_EQ(readFile("again.csv"), readFile("stations.csv"));
}

TEST_F(Dbxtool, ExportIsRfc4180WithAHeaderAndPicksFields) {
    writeFile("quintara.dbx", join(awkwardStations()));
    Result r = dbxtool({"export", "--fields", "name,call,ort"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "name,call,ort\r\n"
              "\"M\xC3\xBCller, J\xC3\xBCrgen \"\"Jo\"\"\",DL1ABC,\" K\xC3\xB6ln \"\r\n"
              "Smith,G4XYZ,\r\n"
              "Hans Beispiel,DK0XYZ,\r\n");
    // A row of one empty field is still a row, not an empty line that readers skip.
    r = dbxtool({"export", "--fields", "dok"});
    EXPECT_EQ(r.out, "dok\r\n\"\"\r\n\"\"\r\nC12\r\n");
    EXPECT_EQ(dbxtool({"export", "--fields", "name,birthday"}).status, 2);
    EXPECT_EQ(dbxtool({"export", "--fields", "name,name"}).status, 2);
}

TEST_F(Dbxtool, ExportAsJsonGivesAnArrayOfObjectsInUtf8) {
    writeFile("quintara.dbx", join(awkwardStations()) + "fragment");
    const Result r = dbxtool({"export", "--format", "json"});
    ASSERT_EQ(r.status, 0);
    const nlohmann::json all = nlohmann::json::parse(r.out);
    ASSERT_EQ(all.size(), 3u);  // whole records only
    EXPECT_EQ(all[0]["name"], "M\xC3\xBCller, J\xC3\xBCrgen \"Jo\"");
    EXPECT_EQ(all[0]["notiz"], "\xE2\x82\xAC 5, \"quoted\"");
    EXPECT_EQ(all[2]["call"], "DK0XYZ");
    EXPECT_EQ(all[2].size(), 13u);
    writeFile("quintara.dbx", "");
    EXPECT_EQ(nlohmann::json::parse(dbxtool({"export", "--format", "json"}).out), nlohmann::json::array());
}

// Stations whose fields hold every byte value at the start, in the middle or at the end of texts
// of every length the fields take (none, sixteen bytes and more, all of the field without a
// terminator), with bytes after the terminators that would need quotes or escapes: the export
// copies most texts sixteen bytes at a time, which must come to what each field's text gives.
// Some thousands of them, so that the rows are made in several batches and by both threads.
std::vector<std::string> everyByteStations() {
    std::vector<std::string> records;
    for (int round = 0; round < 3; ++round)
        for (int b = 1; b < 256; ++b)
            for (int place = 0; place < 3; ++place) {
                std::string record(kRecord, b % 2 ? ',' : '\x80');
                for (int f = 0; f < 13; ++f) {
                    const std::size_t capacity = dbxfile::kFields[f].capacity;
                    const std::size_t length = (b * 7 + f * 5 + place + round * 11) % (capacity + 1);
                    std::string text(length, static_cast<char>('a' + f));
                    if (length > 0) text[place == 0 ? 0 : place == 1 ? length / 2 : length - 1] = static_cast<char>(b);
                    setField(record, f, text);
                }
                records.push_back(record);
            }
    return records;
}

TEST_F(Dbxtool, ExportOfEveryByteGivesEachFieldsTextAsItIs) {
    const std::vector<std::string> records = everyByteStations();
    writeFile("quintara.dbx", join(records));
    std::string csv = "call,oldcall,name,geburtstag,strasse,plz,ort,dok,qth_loc,tel,e_mail,pr_adr,notiz\r\n";
    for (const std::string& record : records) {
        std::vector<std::string> texts;
        for (int f = 0; f < 13; ++f) texts.push_back(codepage::ansiToUtf8(dbxtool::fieldText(record.data(), f)));
        dbxtool::csv::appendRow(csv, texts);
    }
    const Result r = dbxtool({"export"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, csv);
    const nlohmann::json all = nlohmann::json::parse(dbxtool({"export", "--format", "json"}).out);
    ASSERT_EQ(all.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        for (int f = 0; f < 13; ++f)
            ASSERT_EQ(all[i][dbxtool::kFieldNames[f]], codepage::ansiToUtf8(dbxtool::fieldText(records[i].data(), f)))
                << "station " << i + 1 << ", " << dbxtool::kFieldNames[f];
}

TEST_F(Dbxtool, ImportTakesTheFieldsItNamesOverTheStoredStation) {
    writeFile("quintara.dbx", join({Erika, Hans}));
    writeFile("new.csv",
              "CALL,e_mail,dok\n"
              "DK0XYZ,hans@example.org,C12\n"
              "OE3QQQ,anna@example.org,\n");
    const Result r = dbxtool({"import", "new.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "imported 2 rows: 1 replaced, 1 added\n");
    const std::string after = readFile("quintara.dbx");
    ASSERT_EQ(after.size(), 3 * kRecord);
    EXPECT_EQ(after.substr(0, kRecord), Erika);
    std::string hans = Hans;
    setField(hans, kMail, "hans@example.org");  // the name, left out, is kept
    EXPECT_EQ(after.substr(kRecord, kRecord), hans);
    EXPECT_EQ(after.substr(2 * kRecord), station({{kCall, "OE3QQQ"}, {kMail, "anna@example.org"}}));
}

TEST_F(Dbxtool, ImportGivesEachRowOfACallsignTheNextStoredStationWithIt) {
    std::string hansAgain = Hans;
    setField(hansAgain, kName, "Hans Zwei");
    writeFile("quintara.dbx", join({Hans, Erika, hansAgain}));
    writeFile("new.csv", "call,tel\nDK0XYZ,1\nDK0XYZ,2\nDK0XYZ,3\n");
    EXPECT_EQ(dbxtool({"import", "new.csv"}).out, "imported 3 rows: 2 replaced, 1 added\n");
    const std::string after = readFile("quintara.dbx");
    ASSERT_EQ(after.size(), 4 * kRecord);
    EXPECT_EQ(field(after.substr(0, kRecord), kTel), "1");
    EXPECT_EQ(field(after.substr(2 * kRecord, kRecord), kTel), "2");
    EXPECT_EQ(field(after.substr(2 * kRecord, kRecord), kName), "Hans Zwei");
    EXPECT_EQ(after.substr(3 * kRecord), station({{kCall, "DK0XYZ"}, {kTel, "3"}}));
    // So a directory that holds a callsign twice comes back from its export unchanged.
    writeFile("quintara.dbx", join({Hans, Erika, hansAgain}));
    ASSERT_EQ(dbxtool({"export", "all.csv"}).status, 0);
    ASSERT_EQ(dbxtool({"import", "all.csv"}).status, 0);
    EXPECT_EQ(readFile("quintara.dbx"), join({Hans, Erika, hansAgain}));
    // An update file cannot say which station is meant: it refuses a callsign twice.
    const Result r = dbxtool({"import", "all.csv", "--update-file"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 4: \"DK0XYZ\" comes again (first on line 2)"), std::string::npos) << r.err;
}

// Rows and stations of few callsigns in many orders, some in the directory's own order and
// some not, against the rule itself: each stored station in turn takes the first row of its
// callsign not yet taken, and the rows left are added in their order.
TEST_F(Dbxtool, ImportMatchesRowsToStationsInEveryOrderAsTheRuleSays) {
    const char* const calls[] = {"DL1AA", "DL1AB", "G4X"};
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> stored, rowCalls;
        for (int i = 0, n = static_cast<int>(rng() % 7); i < n; ++i)
            stored.push_back(station({{kCall, calls[rng() % 3]}, {kName, "Stored " + std::to_string(i)}}));
        for (const std::string& s : stored)  // mostly the directory's own order, as an export has it
            if (rng() % 4 != 0) rowCalls.push_back(field(s, kCall));
        for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i)
            rowCalls.insert(rowCalls.begin() + static_cast<long>(rng() % (rowCalls.size() + 1)), calls[rng() % 3]);
        if (round % 2) std::shuffle(rowCalls.begin(), rowCalls.end(), rng);
        std::string csv = "call,tel\n";
        for (std::size_t r = 0; r < rowCalls.size(); ++r) csv += rowCalls[r] + "," + std::to_string(r) + "\n";
        std::vector<bool> taken(rowCalls.size(), false);
        std::vector<std::string> expected = stored;
        for (std::string& s : expected)
            for (std::size_t r = 0; r < rowCalls.size(); ++r)
                if (!taken[r] && rowCalls[r] == field(s, kCall)) {
                    taken[r] = true;
                    setField(s, kTel, std::to_string(r));
                    break;
                }
        for (std::size_t r = 0; r < rowCalls.size(); ++r)
            if (!taken[r]) expected.push_back(station({{kCall, rowCalls[r]}, {kTel, std::to_string(r)}}));
        writeFile("quintara.dbx", join(stored));
        writeFile("rows.csv", csv);
        const Result r = dbxtool({"import", "rows.csv"});
        ASSERT_EQ(r.status, 0) << csv << r.err;
        EXPECT_EQ(readFile("quintara.dbx"), join(expected)) << csv;
    }
}

TEST_F(Dbxtool, ImportRefusesBadRowsWithTheirLineNumbersAndWritesNothing) {
    writeFile("quintara.dbx", join({Erika, Hans}));
    const std::string before = readFile("quintara.dbx");
    struct Case {
        const char* csv;
        const char* problem;
    };
    const Case cases[] = {
        {"call,name\nDL1ABC,Erika\nDK0XYZ,A name of far more than thirty-two characters\n",
         "line 3, name: \"A name of far more than thirty-two chara...\" has 45 characters, the field holds 32"},
        {"call,name\nDL1ABC,Erika\nDK0XYZ,Thirty-three characters; no more!\n",
         "line 3, name: \"Thirty-three characters; no more!\" has 33 characters, the field holds 32"},
        {"call,name\nDL1ABC\n", "line 2: 1 values for the 2 columns of the header"},
        {"call,name\nDL1ABC,\"Erika\nM\"x\n", "line 2: text after a closing quote"},
        {"call,name\nDL1ABC,Snow \xE2\x98\x83\n",
         "line 2, name: \"Snow ?\" has a character without a Windows-1252 form"},
        {"call,name\nDL1ABC,M\xFCller\n", "line 2, name: the text is not UTF-8"},
        {"call,colour\n", "line 1: \"colour\" is no field"},
        {"name,dok\nErika,Z99\n", "line 1: the header has no call column"},
        {"", "the file is empty"},
    };
    for (const Case& c : cases) {
        writeFile("in.csv", c.csv);
        for (const char* mode : {"", "--update-file"}) {
            std::vector<std::string> arguments{"import", "in.csv"};
            if (*mode) arguments.push_back(mode);
            const Result r = dbxtool(arguments);
            EXPECT_EQ(r.status, 2) << c.csv;
            EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
            EXPECT_EQ(readFile("quintara.dbx"), before);
            EXPECT_FALSE(exists("quintara.upd"));
        }
    }
}

TEST_F(Dbxtool, ImportStoresAValueThatFillsItsFieldWhole) {
    const std::string full = "Thirty-two characters, \x7F \x01 at en";  // DEL and SOH are ASCII too
    ASSERT_EQ(full.size(), 32u);
    writeFile("in.csv", "call,name\nDL1ABC,\"" + full + "\"\n");
    ASSERT_EQ(dbxtool({"import", "in.csv"}).status, 0);
    EXPECT_EQ(readFile("quintara.dbx"), station({{kCall, "DL1ABC"}, {kName, full}}));
}

TEST_F(Dbxtool, ImportCutsOrReplacesOnlyWhenAsked) {
    writeFile("in.csv", "call,dok,name\nDL1ABC,Z99999,Snow \xE2\x98\x83\n");
    EXPECT_EQ(dbxtool({"import", "in.csv", "--truncate"}).status, 2);  // the snowman still refuses
    ASSERT_EQ(dbxtool({"import", "in.csv", "--truncate", "--replace-unmappable"}).status, 0);
    const std::string stored = readFile("quintara.dbx");
    EXPECT_EQ(field(stored, kDok), "Z999");
    EXPECT_EQ(field(stored, kName), "Snow ?");
}

// A value longer than any field is refused where it stands: the reading stops there, and the
// message quotes only its first 40 characters.
TEST_F(Dbxtool, ImportStopsAtAValueLongerThanAnyFieldAndQuotesOnlyItsStart) {
    writeFile("quintara.dbx", Hans);
    const std::string snowmen = repeated("\xE2\x98\x83", 100);
    const struct {
        std::string value;
        std::string problem;
    } cases[] = {
        {std::string(100'000, 'x'),
         "line 3, name: \"" + std::string(40, 'x') +
             "...\" has more than 192 characters, the field holds 32; --truncate cuts it"},
        {"\"" + std::string(1000, '\n') + "\"",  // shown as U+FFFD, as every control character
         "line 3, name: \"" + repeated("\xEF\xBF\xBD", 40) + "...\" has more than"},
        {snowmen, "line 3, name: \"" + std::string(40, '?') + "...\" has a character without a Windows-1252 form"},
        {"a,\"" + std::string(1000, 'y') + "\"", "line 3: more values than the 2 columns of the header"},
    };
    for (const auto& c : cases) {
        writeFile("in.csv", "call,name\nDL1ABC,fine\nDK0XYZ," + c.value + "\nDL2ABC,too,many\n");
        const Result r = dbxtool({"import", "in.csv"});
        EXPECT_EQ(r.status, 2);
        const std::vector<std::string> said = lines(r.err);
        ASSERT_EQ(said.size(), 2u) << r.err.substr(0, 500);  // nothing about the row after it
        EXPECT_EQ(said[0], "dbxtool: the import was refused, nothing was written:");
        EXPECT_TRUE(said[1].starts_with("  " + c.problem)) << said[1];
        EXPECT_LT(said[1].size(), 250u);
        EXPECT_EQ(readFile("quintara.dbx"), Hans);
    }
}

// With --truncate a value keeps what its field holds, and what lies beyond is skipped without
// being looked at; the rows after it are read as ever.
TEST_F(Dbxtool, ImportWithTruncateCutsAwayTheRestOfAValueUnread) {
    using namespace std::string_literals;
    const struct {
        std::string value;
        std::optional<std::string> stored;  // none: refused
    } cases[] = {
        {"\"" + std::string(300'000, 'x') + "\r\n\"\"" + std::string(300'000, '\n') + "\"", std::string(32, 'x')},
        {repeated("\xC3\xA9", 32) + "\xE2\x98\x83", repeated("\xE9", 32)},
        {std::string(32, 'a') + "\xFF\xFE", std::string(32, 'a')},
        {std::string(32, 'a') + "\0zero"s, std::string(32, 'a')},
        {std::string(31, 'a') + "\xE2\x98\x83", std::nullopt},  // the snowman would be stored
        {std::string(31, 'a') + "\0"s, std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile("quintara.dbx", Hans);
        writeFile("in.csv", "call,name\nDL1ABC," + c.value + "\nDK0XYZ,after\n");
        const Result r = dbxtool({"import", "in.csv", "--truncate"});
        if (!c.stored) {
            EXPECT_EQ(r.status, 2) << c.value.substr(0, 40);
            EXPECT_EQ(readFile("quintara.dbx"), Hans);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "imported 2 rows: 1 replaced, 1 added\n");
        const std::string after = readFile("quintara.dbx");
        ASSERT_EQ(after.size(), 2 * kRecord);
        EXPECT_EQ(after.substr(kRecord), station({{kCall, "DL1ABC"}, {kName, *c.stored}}));
        EXPECT_EQ(field(after, kName), "after");
    }
}

// Rows over many blocks of the file, in the reverse of the stored order, with line breaks and
// quotes in their values: each row is read again where its station comes, far behind.
TEST_F(Dbxtool, ImportPutsRowsReadAgainFromAfarOverTheirStations) {
    constexpr int kStations = 5000;
    std::vector<std::string> stored, merged, update;
    std::string csv = "call,tel,notiz\r\n";
    for (int i = 0; i < kStations; ++i)
        stored.push_back(station({{kCall, "DL" + std::to_string(i)}, {kName, "Name " + std::to_string(i)}}));
    merged = stored;
    for (int i = kStations; i-- > 0;) {
        const std::string tel = std::to_string(7 * i);
        csv += "DL" + std::to_string(i) + "," + tel + ",\"line\r\nbreak, \"\"" + std::to_string(i) + "\"\"\"\r\n";
        setField(merged[i], kTel, tel);
        setField(merged[i], kNote, "line\r\nbreak, \"" + std::to_string(i) + "\"");
        update.push_back(merged[i]);
    }
    csv += "OE3NEW,1,\r\n";
    const std::string added = station({{kCall, "OE3NEW"}, {kTel, "1"}});
    ASSERT_GT(csv.size(), 2u * 65536);  // rows of three blocks and more
    writeFile("rows.csv", csv);
    writeFile("quintara.dbx", join(stored));
    Result r = dbxtool({"import", "rows.csv", "--update-file"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile("quintara.upd"), join(update) + added);
    r = dbxtool({"import", "rows.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "imported 5001 rows: 5000 replaced, 1 added\n");
    EXPECT_EQ(readFile("quintara.dbx"), join(merged) + added);
}

TEST_F(Dbxtool, ImportAsUpdateFileIsWhatTheMergeThenApplies) {
    writeFile("quintara.dbx", join({Erika, Hans}));
    writeFile("in.csv", "call,tel\nDL1ABC,040 999\nOE3QQQ,01 234\n");
    Result r = dbxtool({"import", "in.csv", "--update-file"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile("quintara.dbx"), join({Erika, Hans}));  // not merged yet
    std::string erika = Erika;
    setField(erika, kTel, "040 999");
    EXPECT_EQ(readFile("quintara.upd"), join({erika, station({{kCall, "OE3QQQ"}, {kTel, "01 234"}})}));
    // A pending update file is not written over unless asked.
    EXPECT_EQ(dbxtool({"import", "in.csv", "--update-file"}).status, 2);
    EXPECT_EQ(dbxtool({"import", "in.csv", "--update-file", "--overwrite"}).status, 0);
    r = dbxtool({"merge"});
    EXPECT_EQ(r.out, "merged quintara.upd: 1 replaced, 1 added\n");
    EXPECT_EQ(readFile("quintara.dbx"), join({erika, Hans, station({{kCall, "OE3QQQ"}, {kTel, "01 234"}})}));
    EXPECT_EQ(dbxtool({"merge", "missing.upd"}).status, 2);
}

// --- delete ---

TEST_F(Dbxtool, DeleteAsksOnATerminalAndDeletesEveryStationWithTheCallsign) {
    writeFile("quintara.dbx", join({Erika, Hans, Erika}));
    Result r = dbxtool({"delete", "DL1ABC"});
    EXPECT_EQ(r.status, 2);  // nobody to ask
    r = dbxtool({"delete", "DL1ABC"}, "n\n", true);
    EXPECT_EQ(r.out, "Call DL1ABC really delete ? (2 stations) [y/N] nothing deleted\n");
    EXPECT_EQ(readFile("quintara.dbx"), join({Erika, Hans, Erika}));
    r = dbxtool({"delete", "DL1ABC"}, "y\n", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile("quintara.dbx"), Hans);
    EXPECT_EQ(dbxtool({"delete", "DL1ABC", "--yes"}).status, 1);
    writeFile("quintara.dbx", join({Erika, Hans, Erika}));  // --yes asks nothing, and still takes every one
    EXPECT_EQ(dbxtool({"delete", "DL1ABC", "--yes"}).out, "deleted 2 stations\n");
    EXPECT_EQ(readFile("quintara.dbx"), Hans);
    r = dbxtool({"delete", "DK0XYZ", "--yes"});
    EXPECT_EQ(r.out, "deleted 1 station\n");
    EXPECT_FALSE(exists("quintara.dbx"));  // the last one goes with its file, as in the program
}

// --- check ---

TEST_F(Dbxtool, CheckFindsEachProblemWhereItIs) {
    const std::string unterminated = std::string("DL1ABCDEFGHJ") + std::string(kRecord - 12, '\0');
    std::string control = Hans;
    setField(control, kNote, "bell\x07");
    writeFile("quintara.dbx", join({Erika, makeRecord("dl2abc"), Hans, makeRecord("DL3 AB"), makeRecord("DL4ABCDEFGH"),
                                    unterminated, control, Erika}) +
                                  "frag");
    const Result r = dbxtool({"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        lines(r.out),
        (std::vector<std::string>{
            "quintara.dbx: 8 stations", "a fragment at the end:",
            "  4 bytes at offset 3504, part of a record never written whole; the next station saved is written over it",
            "stations stored more than once (only the first is ever found):", "  \"DL1ABC\" in records 1, 8",
            "  \"DK0XYZ\" in records 3, 7", "callsigns without a terminator:",
            "  record 6 (offset 2190): \"DL1ABCDEFGHJ\" runs on into the next field, as \"DL1ABCDEFGHJ\"",
            "callsigns the search bar can never find:", "  record 2 (offset 438): \"dl2abc\" has lower-case letters",
            "  record 4 (offset 1314): \"DL3 AB\" has blanks",
            "  record 5 (offset 1752): \"DL4ABCDEFGH\" has more than 10 characters",
            "  record 6 (offset 2190): \"DL1ABCDEFGHJ\" has more than 10 characters",
            "bytes that are not Windows-1252 text:", "  record 7 (offset 2628), notiz: byte 0x07 at character 5",
            "9 problems found"}));
}

TEST_F(Dbxtool, CheckFindsRepeatsHoweverFarApart) {
    std::vector<std::string> records;
    for (int i = 0; i < 100; ++i) records.push_back(makeRecord("DL" + std::to_string(i)));
    records.push_back(makeRecord("DL0"));
    records.push_back(makeRecord("DL99"));
    writeFile("quintara.dbx", join(records));
    const std::vector<std::string> report = lines(dbxtool({"check"}).out);
    ASSERT_EQ(report.size(), 5u);
    EXPECT_EQ(report[2], "  \"DL0\" in records 1, 101");
    EXPECT_EQ(report[3], "  \"DL99\" in records 100, 102");
}

// However often a station is stored, its line stays short: the first ten records, then how
// many in all; --all names every one, ten to a line.
TEST_F(Dbxtool, CheckKeepsTheLineOfAStationStoredOftenShort) {
    std::vector<std::string> records{makeRecord("G4XYZ")};
    for (int i = 0; i < 1000; ++i) records.push_back(makeRecord("DL1ABC"));
    writeFile("quintara.dbx", join(records));
    Result r = dbxtool({"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "quintara.dbx: 1001 stations",
                                "stations stored more than once (only the first is ever found):",
                                "  \"DL1ABC\" in records 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ... (1000 in all)",
                                "1 problem found"}));
    r = dbxtool({"check", "--all"});
    const std::vector<std::string> all = lines(r.out);
    ASSERT_EQ(all.size(), 103u);
    EXPECT_EQ(all[2], "  \"DL1ABC\" in records 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,");
    std::vector<int> numbers;
    for (std::size_t i = 2; i < 102; ++i) {
        EXPECT_LE(all[i].size(), 60u) << all[i];
        std::istringstream in(i == 2 ? all[i].substr(all[i].find("records") + 7) : all[i]);
        for (int n; in >> n; in.ignore(1)) numbers.push_back(n);
    }
    ASSERT_EQ(numbers.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(numbers[i], i + 2);
    EXPECT_EQ(all[102], "1 problem found");
}

// The items of one part of check's report, without their indent.
std::vector<std::string> reported(const std::string& out, const std::string& title) {
    std::vector<std::string> items;
    bool in = false;
    for (const std::string& line : lines(out)) {
        if (!line.starts_with("  ")) in = line == title + ":";
        else if (in) items.push_back(line.substr(2));
    }
    return items;
}

// Check looks at most records sixteen bytes at a time and at each field only when a byte may be
// amiss: every byte value, in every field and at either end or within its text, must still be
// reported exactly where a look at each byte of each field's text finds it.
TEST_F(Dbxtool, CheckOfEveryByteFindsWhatALookAtEachByteFinds) {
    std::vector<std::string> records;
    std::vector<std::string> noText, unfindable;
    for (int b = 1; b < 256; ++b)
        for (int f = 0; f < 13; ++f)
            for (int place = 0; place < 3; ++place) {
                std::string record(kRecord, '\0');
                for (int g = 0; g < 13; ++g) setField(record, g, g == 0 ? "DL" + std::to_string(records.size()) : "X");
                const std::size_t capacity = dbxfile::kFields[f].capacity;
                const std::size_t length = 1 + (b + place) % (f == 0 ? 12 : capacity);
                std::string text(length, 'Q');
                const std::size_t at = place == 0 ? 0 : place == 1 ? length / 2 : length - 1;
                text[at] = static_cast<char>(b);
                setField(record, f, text);
                const std::string label = "record " + std::to_string(records.size() + 1) + " (offset " +
                                          std::to_string(records.size() * kRecord) + ")";
                for (int g = 0; g < 13; ++g) {
                    const std::string_view stored = dbxtool::fieldText(record.data(), g);
                    for (std::size_t i = 0; i < stored.size(); ++i)
                        if (dbxtool::isNoText(static_cast<unsigned char>(stored[i]))) {
                            char detail[64];
                            std::snprintf(detail, sizeof detail, ": byte 0x%02X at character %zu",
                                          static_cast<unsigned char>(stored[i]), i + 1);
                            noText.push_back(label + ", " + dbxtool::kFieldNames[g] + detail);
                            break;
                        }
                }
                const std::string_view call = dbxfile::callsignOf(record.data());
                const bool lower = std::any_of(call.begin(), call.end(), [](char c) { return codepage::ansiToUpper(c) != c; });
                if (lower || call.find(' ') != std::string_view::npos || call.size() > 10) unfindable.push_back(label);
                records.push_back(record);
            }
    writeFile("quintara.dbx", join(records));
    const Result r = dbxtool({"check", "--all"});
    EXPECT_EQ(reported(r.out, "bytes that are not Windows-1252 text"), noText);
    std::vector<std::string> found;
    for (const std::string& item : reported(r.out, "callsigns the search bar can never find"))
        found.push_back(item.substr(0, item.find(':')));
    EXPECT_EQ(found, unfindable);
}

TEST_F(Dbxtool, CheckOfACleanFileSaysSo) {
    writeFile("quintara.dbx", join({Erika, Hans}));
    const Result r = dbxtool({"check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "quintara.dbx: 2 stations\nno problems found\n");
    writeFile("quintara.upd", "x");
    EXPECT_EQ(dbxtool({"check", "quintara.upd"}).status, 1);
}

// --- the folder ---

TEST_F(Dbxtool, AMissingDirectoryIsReportedByEveryReadingCommand) {
    for (const char* command : {"show", "list", "find", "near", "export", "check", "delete"}) {
        std::vector<std::string> arguments{command};
        if (std::strcmp(command, "show") == 0 || std::strcmp(command, "find") == 0 ||
            std::strcmp(command, "delete") == 0)
            arguments.push_back("X");
        if (std::strcmp(command, "near") == 0) arguments.push_back("JO31");
        const Result r = dbxtool(arguments);
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("no quintara.dbx in"), std::string::npos) << command << ": " << r.err;
    }
    EXPECT_FALSE(exists("quintara.dbx"));
}

TEST_F(Dbxtool, WorksInTheFolderThatDashCNames) {
    std::filesystem::create_directory("club");
    writeFile("club/quintara.dbx", Hans);
    EXPECT_EQ(dbxtool({"-C", "club", "list"}).out, "DK0XYZ                   Hans Beispiel\n");
    EXPECT_EQ(dbxtool({"-C", "no-such-folder", "list"}).status, 2);
}

TEST_F(Dbxtool, ADirectoryLockedByAnotherProgramIsReportedAfterTheWait) {
    writeFile("quintara.dbx", Hans);
    {
        // Another open: another program's lock.
        const dbxfile::os::File other(dbxfile::os::open("quintara.lck", dbxfile::os::ReadWrite | dbxfile::os::Create));
        ASSERT_TRUE(dbxfile::os::lock(other.get(), true, false));
        for (const char* command : {"list", "merge"}) {
            const Result r = dbxtool({"--wait", "0.1", command});
            EXPECT_EQ(r.status, 3) << command;
            EXPECT_NE(r.err.find("kept it locked"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(dbxtool({"--wait", "0.1", "list"}).status, 0);
}

TEST_F(Dbxtool, HelpForTheProgramAndEachCommand) {
    EXPECT_EQ(dbxtool({"--help"}).status, 0);
    for (const char* command : {"show", "list", "find", "near", "export", "import", "merge", "delete", "check"}) {
        const Result r = dbxtool({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
    }
    for (const char* wait : {"nan", "-1", "1e300"}) {
        writeFile("quintara.dbx", "");
        const Result r = dbxtool({"--wait", wait, "list"});
        EXPECT_EQ(r.status, std::string(wait) == "1e300" ? 0 : 2) << wait;
    }
    const Result r = dbxtool({"frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace dbxtooltest
