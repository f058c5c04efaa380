// The export's formats for contest loggers, and its CSV options.
#include <string>
#include <vector>

#include "dbxfile/os.h"
#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

enum { kCall, kOldcall, kName, kBorn, kStreet, kZip, kTown, kDok, kLocator, kTel, kMail, kPr, kNote };

std::string stationsWithCalls(const std::vector<std::string>& calls) {
    std::vector<std::string> records;
    for (const std::string& call : calls) records.push_back(station({{kCall, call}, {kName, "x"}}));
    return join(records);
}

TEST_F(Dbxtool, ScpGivesEachCallsignOnceInCapitalsSortedAndLeavesOutWhatIsNoCallsign) {
    writeFile("quintara.dbx", stationsWithCalls({"g4xyz", "DL1ABC", "DK0XYZ/P", "", "DL0 ABC", " G4XYZ",
                                                 "DL\330ABC",  // DLØABC
                                                 "/P", "DK0XYZ", "G4XYZ", "DL-1", "dl1abc"}));
    const Result r = dbxtool({"export", "--format", "scp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "DK0XYZ\nDK0XYZ/P\nDL1ABC\nG4XYZ\n");
    EXPECT_EQ(r.err, "6 stations left out: the callsign is empty or holds blanks or characters no callsign has\n");
    writeFile("quintara.dbx", "");
    const Result none = dbxtool({"export", "--format", "scp"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
}

TEST_F(Dbxtool, CallHistoryNamesItsColumnsAndKeepsEachLineOneStation) {
    writeFile("quintara.dbx",
              join({station({{kCall, "dl1abc"},
                             {kName, " M\xFC"
                                     "ller, J\xFCrgen\r\n"},
                             {kDok, "Z99"},
                             {kLocator, "JO31le"},
                             {kNote, "QRV 2 m"}}),
                    station({{kCall, "DL 1"}, {kName, "left out"}}),
                    station({{kCall, "G4XYZ"}, {kNote, "x"}})}));
    Result r = dbxtool({"export", "--format", "callhistory"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "!!Order!!,Call,Name,Exch1,Loc1\n"
              "DL1ABC,M\xC3\xBCller  J\xC3\xBCrgen,Z99,JO31le\n"
              "G4XYZ,,,\n");
    EXPECT_EQ(r.err, "1 station left out: the callsign is empty or holds blanks or characters no callsign has\n");
    // The callsign comes first whatever the list's order.
    r = dbxtool({"export", "--format", "callhistory", "--fields", "notiz,call,geburtstag", "--line-ends", "crlf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "!!Order!!,Call,UserText,BirthDate\r\nDL1ABC,QRV 2 m,\r\nG4XYZ,x,\r\n");
    r = dbxtool({"export", "--format", "callhistory", "--fields", "call,tel"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no column for tel"), std::string::npos) << r.err;
}

TEST_F(Dbxtool, SpreadsheetSafeCsvPutsAQuoteBeforeWhatWouldStartAFormula) {
    struct Case {
        std::string stored;  // Windows-1252
        std::string cell;    // as the CSV has it
    };
    const std::vector<Case> cases = {
        {"=1+2", "'=1+2"},
        {"+49 30", "'+49 30"},
        {"-", "'-"},
        {"@home, \"x\"", "\"'@home, \"\"x\"\"\""},
        {"\tTab", "\"'\tTab\""},  // holding a tab: quoted
        {"\rx", "\"'\rx\""},
        {"=M\xFCller", "'=M\xC3\xBC" "ller"},
        {"'=x", "''=x"},  // a ' of its own: one more, which the import takes off again
        {"'x", "'x"},
        {"a=b", "a=b"},
        {" =x", "\" =x\""},
        {"", "\"\""},
    };
    std::vector<std::string> records;
    std::string expected = "name\n";
    for (const Case& c : cases) {
        records.push_back(station({{kCall, "DL1ABC"}, {kName, c.stored}}));
        expected += c.cell + "\n";
    }
    writeFile("quintara.dbx", join(records));
    const Result r = dbxtool({"export", "--fields", "name", "--spreadsheet-safe", "--line-ends", "lf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(Dbxtool, CsvWithoutItsHeaderKeepsCrlfUnlessToldOtherwise) {
    writeFile("quintara.dbx", stationsWithCalls({"DL1ABC", "=G4XYZ"}));
    EXPECT_EQ(dbxtool({"export", "--fields", "call", "--no-header"}).out, "DL1ABC\r\n=G4XYZ\r\n");
    EXPECT_EQ(dbxtool({"export", "--fields", "call,name", "--no-header", "--line-ends", "lf"}).out,
              "DL1ABC,x\n=G4XYZ,x\n");
}

TEST_F(Dbxtool, ExportRefusesOptionsItsFormatHasNoUseFor) {
    writeFile("quintara.dbx", stationsWithCalls({"DL1ABC"}));
    const std::vector<std::vector<std::string>> refused = {
        {"--format", "json", "--bom"},
        {"--format", "json", "--no-header"},
        {"--format", "json", "--line-ends", "lf"},
        {"--format", "json", "--spreadsheet-safe"},
        {"--format", "scp", "--fields", "call"},
        {"--format", "scp", "--line-ends", "crlf"},
        {"--format", "scp", "--bom"},
        {"--format", "callhistory", "--no-header"},
        {"--format", "callhistory", "--spreadsheet-safe"},
        {"--format", "xml"},
        {"--line-ends", "cr"},
    };
    for (const std::vector<std::string>& options : refused) {
        std::vector<std::string> arguments = {"export"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("out.txt");
        const Result r = dbxtool(arguments);
        const std::string given = options[options.size() - 2] + " " + options.back();
        EXPECT_EQ(r.status, 2) << given;
        EXPECT_EQ(r.err.rfind("dbxtool: ", 0), 0u) << given << ": " << r.err;
        EXPECT_FALSE(dbxfile::os::exists("out.txt")) << given;
    }
    EXPECT_NE(dbxtool({"export", "--format", "json", "--bom"}).err.find("JSON allows no byte order mark"),
              std::string::npos);
}

}  // namespace
}  // namespace dbxtooltest
