// The import's checks of CSVs that went through a spreadsheet: the dry run, the rows it may skip,
// the cells an export made safe for spreadsheets, and the warnings that stop it.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "dbxfile/record.h"
#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

enum { kCall, kOldcall, kName, kBorn, kStreet, kZip, kTown, kDok, kLocator, kTel, kMail, kPr, kNote };

const std::string Erika = station({{kCall, "DL1ABC"}, {kName, "Erika M\xFCller"}, {kZip, "01067"}, {kTel, "0351 1234"}});
const std::string Hans = station({{kCall, "DK0XYZ"}, {kName, "Hans"}, {kTel, "+49 30 1"}});

// The station with the field's text as an import stores it: zeros to the field's end.
std::string withField(std::string record, int field, const std::string& text) {
    const dbxfile::Field& f = dbxfile::kFields[field];
    record.replace(f.offset, f.capacity, text + std::string(f.capacity - text.size(), '\0'));
    return record;
}

// The folder's files but the CSVs and the lock: what an import may have written.
std::vector<std::string> writtenFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (const std::string name = entry.path().filename().string();
            !name.ends_with(".csv") && name != "quintara.lck")
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Dbxtool, DryRunShowsEachChangeAndWritesNothing) {
    writeFile("quintara.dbx", join({Erika, Hans}));
    const std::string before = readFile("quintara.dbx");
    writeFile("in.csv", "call,e_mail,name\nDK0XYZ,hans@example.org,Hans\nOE3QQQ,anna@example.org,Anna\n"
                        "DL1ABC,,Erika\n");
    Result r = dbxtool({"import", "--dry-run", "in.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "DL1ABC: name: \"Erika M\xC3\xBCller\" \xE2\x86\x92 \"Erika\"\n"
              "DK0XYZ: e_mail: \"\" \xE2\x86\x92 \"hans@example.org\"\n"
              "OE3QQQ: added\n"
              "would import 3 rows: 2 replaced, 1 added (a dry run: nothing was written)\n");
    EXPECT_EQ(readFile("quintara.dbx"), before);
    r = dbxtool({"import", "--dry-run", "--update-file", "in.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("would write 3 stations to quintara.upd: 2 over a stored station, 1 new "
                                "(a dry run: nothing was written)\n"))
        << r.out;
    EXPECT_EQ(writtenFiles(), std::vector<std::string>{"quintara.dbx"});
    // Into a folder without a directory: every row added, and still no file made.
    std::remove("quintara.dbx");
    r = dbxtool({"import", "--dry-run", "in.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "would import 3 rows: 0 replaced, 3 added (a dry run: nothing was written)");
    EXPECT_EQ(writtenFiles(), std::vector<std::string>{});
}

// Each warning stops the import with its line, callsign and field, and writes nothing; a dry
// run lists it with the same status; --force imports. Values that only look alike do not warn.
TEST_F(Dbxtool, WarningsOfValuesASpreadsheetChangedStopTheImportUnlessForced) {
    const struct {
        const char* csv;
        const char* warning;  // none: imported at once
    } cases[] = {
        {"call,name\nDL1ABC,Erika M\xC3\x83\xC2\xBCller\n",
         "line 2, DL1ABC, name: \"Erika M\xC3\x83\xC2\xBCller\" looks like UTF-8 read as Windows-1252 and saved "
         "again (\"\xC3\x83\xC2\xBC\" for \"\xC3\xBC\")"},
        {"call,notiz\nOE3NEW,\xC3\xA2\xE2\x80\x9A\xC2\xAC 5\n", "line 2, OE3NEW, notiz: "},  // a new station too
        {"call,plz\nDL1ABC,1067\n", "line 2, DL1ABC, plz: \"1067\" is the stored \"01067\" without its leading zero"},
        {"call,tel\nDL1ABC,351 1234\n", "line 2, DL1ABC, tel: \"351 1234\" is the stored \"0351 1234\" without"},
        {"call,name\ndl1abc,Erika\n",
         "line 2, dl1abc, call: \"dl1abc\" would be a second station beside the stored \"DL1ABC\""},
        {"call,name\nDL1ABC,=SUM(A1)\n", "line 2, DL1ABC, name: \"=SUM(A1)\" begins with \"=\""},
        {"call,tel\nDL1ABC,-1234\n", "line 2, DL1ABC, tel: \"-1234\" begins with \"-\""},
        {"call,name,plz,tel\nDL1ABC,Erika M\xC3\xBCller,01067,0351 1234\n", nullptr},
        {"call,plz\nOE3NEW,1067\n", nullptr},          // no stored postal code to have lost a zero
        {"call,tel\nDK0XYZ,+49 30 2\n", nullptr},      // the stored one begins so too
        {"call,name\ndk9new,Somebody\n", nullptr},     // no DK9NEW stored
        {"call,name\nDL1ABC,Ren\xC3\xA9\xE2\x80\x93Paul\n", nullptr},  // é and a dash, each UTF-8
    };
    for (const auto& c : cases) {
        writeFile("quintara.dbx", join({Erika, Hans}));
        writeFile("in.csv", c.csv);
        if (!c.warning) {
            const Result r = dbxtool({"import", "in.csv"});
            EXPECT_EQ(r.status, 0) << c.csv << r.err;
            continue;
        }
        for (const bool dryRun : {false, true}) {
            std::vector<std::string> arguments{"import", "in.csv"};
            if (dryRun) arguments.push_back("--dry-run");
            const Result r = dbxtool(arguments);
            EXPECT_EQ(r.status, 2) << c.csv;
            EXPECT_NE(r.err.find(dryRun ? "dbxtool: the import would be refused, 1 warning"
                                        : "dbxtool: the import was refused, nothing was written: 1 warning"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("\n  " + std::string(c.warning)), std::string::npos) << r.err;
            EXPECT_EQ(readFile("quintara.dbx"), join({Erika, Hans}));
        }
        const Result r = dbxtool({"import", "in.csv", "--force"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(readFile("quintara.dbx"), join({Erika, Hans}));
    }
}

// Text that looks like mojibake but is stored so already was not damaged on this way: an export
// imported back, unchanged, warns of nothing.
TEST_F(Dbxtool, MojibakeAlreadyStoredIsNoWarning) {
    const std::string odd = station({{kCall, "DL1ABC"}, {kName, "J\xC3\xB6rg"}});  // shown as "JÃ¶rg"
    writeFile("quintara.dbx", odd);
    ASSERT_EQ(dbxtool({"export", "out.csv"}).status, 0);
    const Result r = dbxtool({"import", "out.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "imported 1 row: 1 replaced, 0 added\n");
    EXPECT_EQ(readFile("quintara.dbx"), odd);
    writeFile("in.csv", "call,name\nDL1ABC,J\xC3\x83\xC2\xB6rgen\n");  // changed, and still so: a warning
    EXPECT_EQ(dbxtool({"import", "in.csv"}).status, 2);
}

// What export --spreadsheet-safe guards, import --spreadsheet-safe takes back as it was.
TEST_F(Dbxtool, ASpreadsheetSafeExportImportsBackUnchanged) {
    const std::string stored = join({station({{kCall, "DL1ABC"}, {kName, "=SUM(A1)"}, {kTel, "+49 30 1"}}),
                                     station({{kCall, "DK0XYZ"}, {kName, "@home, \"x\""}, {kTel, "-5"}}),
                                     station({{kCall, "OE3QQQ"}, {kName, "'=already quoted"}})});
    writeFile("quintara.dbx", stored);
    ASSERT_EQ(dbxtool({"export", "--spreadsheet-safe", "out.csv"}).status, 0);
    EXPECT_NE(readFile("out.csv").find(",'=SUM(A1),"), std::string::npos) << readFile("out.csv");
    const Result r = dbxtool({"import", "--spreadsheet-safe", "out.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile("quintara.dbx"), stored);
}

// A value holding a semicolon, a tab or a line end is quoted, and guarded where a spreadsheet
// splitting there would begin a formula; the import takes back exactly what the export put in.
TEST_F(Dbxtool, SpreadsheetSafeRoundTripsWhatSemicolonAndTabSpreadsheetsWouldSplit) {
    const struct {
        std::string stored;  // Windows-1252
        std::string cell;    // as the CSV has it
    } cases[] = {
        {"x;=1+2", "\"x;'=1+2\""},
        {"x\t=1", "\"x\t'=1\""},
        {"Zeile\n+1", "\"Zeile\n'+1\""},
        {"Zeile\r\n-1", "\"Zeile\r\n'-1\""},
        {"1;-2", "\"1;'-2\""},
        {"@home", "'@home"},
        {"a;@b", "\"a;'@b\""},
        {"x;'=1", "\"x;''=1\""},
        {"x;'a", "\"x;'a\""},
        {"M\xFC;=x", "\"M\xC3\xBC;'=x\""},
        {"a=b", "a=b"},
        {"a;b=c", "\"a;b=c\""},
        {"Tab\tin", "\"Tab\tin\""},
        {"QRV 2 m", "QRV 2 m"},
    };
    std::vector<std::string> records;
    std::string expected = "call,notiz\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string call = "DL" + std::to_string(i) + "AB";
        records.push_back(station({{kCall, call}, {kNote, cases[i].stored}}));
        expected += call + "," + cases[i].cell + "\n";
    }
    const std::string stored = join(records);
    writeFile("quintara.dbx", stored);
    const Result exported =
        dbxtool({"export", "--fields", "call,notiz", "--spreadsheet-safe", "--line-ends", "lf", "out.csv"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(readFile("out.csv"), expected);
    // Imported over stations whose notes differ, so that each value is the import's own (--force:
    // a value beginning as a formula over one that does not is a warning).
    std::vector<std::string> others;
    for (const std::string& record : records) others.push_back(withField(record, kNote, "alt"));
    writeFile("quintara.dbx", join(others));
    const Result r = dbxtool({"import", "--spreadsheet-safe", "--force", "out.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile("quintara.dbx"), stored);
}

// Warnings are found in the directory's order but given in the file's, the first twenty of them.
TEST_F(Dbxtool, WarningsAreGivenInTheOrderOfTheLinesWithHowManyMore) {
    std::vector<std::string> stored;
    std::string csv = "call,notiz,plz\n";
    for (int i = 0; i < 25; ++i) {
        const std::string call = "DL" + std::to_string(i), zip = "100" + std::to_string(i % 10);
        stored.insert(stored.begin(), station({{kCall, call}, {kZip, "0" + zip}}));
        csv += call + (i == 3 ? ",\"two\nlines\"," : ",,") + zip + "\n";
    }
    writeFile("quintara.dbx", join(stored));
    writeFile("in.csv", csv);
    const Result r = dbxtool({"import", "in.csv"});
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> said = lines(r.err);
    ASSERT_EQ(said.size(), 22u) << r.err;
    EXPECT_TRUE(said[1].starts_with("  line 2, DL0, plz:")) << said[1];
    EXPECT_TRUE(said[5].starts_with("  line 7, DL4, plz:")) << said[5];  // after a row of two lines
    EXPECT_TRUE(said[20].starts_with("  line 22, DL19, plz:")) << said[20];
    EXPECT_EQ(said[21], "  ... and 5 more");
}

TEST_F(Dbxtool, OnlyExistingAndOnlyNewSkipRowsAndNameThem) {
    const std::string erikaAgain = station({{kCall, "DL1ABC"}, {kName, "Zweite"}});
    const std::string erika1 = withField(Erika, kTel, "1"), hans2 = withField(Hans, kTel, "2"),
                      erikaAgain4 = withField(erikaAgain, kTel, "4");
    const struct {
        const char* option;
        const char* said;
        std::vector<std::string> after;
    } cases[] = {
        {"--only-existing",
         "skipped 3 rows that would add a station (--only-existing): OE3QQQ, DL1ABC, G4NEW\n"
         "imported 3 rows: 3 replaced, 0 added\n",
         {erika1, hans2, erikaAgain4}},
        {"--only-new",
         "skipped 4 rows whose callsigns are stored (--only-new): DL1ABC, DK0XYZ, DL1ABC, DL1ABC\n"
         "imported 2 rows: 0 replaced, 2 added\n",
         {Erika, Hans, erikaAgain, station({{kCall, "OE3QQQ"}, {kTel, "3"}}), station({{kCall, "G4NEW"}, {kTel, "6"}})}},
    };
    for (const auto& c : cases) {
        writeFile("quintara.dbx", join({Erika, Hans, erikaAgain}));
        // The third DL1ABC row has no stored station left: it would add one.
        writeFile("in.csv", "call,tel\nDL1ABC,1\nDK0XYZ,2\nOE3QQQ,3\nDL1ABC,4\nDL1ABC,5\nG4NEW,6\n");
        const Result r = dbxtool({"import", "in.csv", c.option});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.said);
        EXPECT_EQ(readFile("quintara.dbx"), join(c.after));
    }
    // Every row skipped: nothing at all is written, not even a new directory.
    std::remove("quintara.dbx");
    const Result r = dbxtool({"import", "in.csv", "--only-existing"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("skipped 6 rows that would add a station (--only-existing): DL1ABC, DK0XYZ, "
                                  "OE3QQQ, DL1ABC, DL1ABC, ...\n"))
        << r.out;
    EXPECT_FALSE(exists("quintara.dbx"));
    EXPECT_EQ(dbxtool({"import", "in.csv", "--only-existing", "--only-new"}).status, 2);
}

TEST_F(Dbxtool, SpreadsheetSafeTakesOffTheQuoteBeforeAFormulaOnly) {
    const struct {
        std::string cell;
        std::string stored;
    } cases[] = {
        {"'=1+2", "=1+2"}, {"'+49 30 1", "+49 30 1"}, {"'-5", "-5"},          {"'@home", "@home"},
        {"\"'\tx\"", "\tx"}, {"\"'\rx\"", "\rx"},     {"'abc", "'abc"},        {"''=1", "'=1"},
        {"'", "'"},          {"=1", "=1"},
    };
    for (const auto& c : cases) {
        std::remove("quintara.dbx");
        writeFile("in.csv", "call,notiz\nOE3NEW," + c.cell + "\n");
        ASSERT_EQ(dbxtool({"import", "in.csv", "--spreadsheet-safe"}).status, 0) << c.cell;
        EXPECT_EQ(field(readFile("quintara.dbx"), kNote), c.stored) << c.cell;
    }
    // Without the option the cell is taken as it is.
    std::remove("quintara.dbx");
    ASSERT_EQ(dbxtool({"import", "in.csv"}).status, 0);
    EXPECT_EQ(field(readFile("quintara.dbx"), kNote), "=1");
    writeFile("in.csv", "call,notiz\nOE3NEW,'=1\n");
    ASSERT_EQ(dbxtool({"import", "in.csv"}).status, 0);
    EXPECT_EQ(field(readFile("quintara.dbx"), kNote), "'=1");
}

}  // namespace
}  // namespace dbxtooltest
