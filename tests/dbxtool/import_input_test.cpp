// The import of CSVs as spreadsheets save them: other delimiters and encodings, the messages that
// name why a file cannot be read, the warnings of values not of their field's form, and files
// saved by LibreOffice Calc.
#include <string>
#include <vector>

#include "dbxfile/record.h"
#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

enum { kCall, kOldcall, kName, kBorn, kStreet, kZip, kTown, kDok, kLocator, kTel, kMail, kPr, kNote };

// The text's UTF-16 code units as bytes, little-endian or big-endian, after `mark` when given.
std::string utf16(std::u16string_view text, bool bigEndian = false, bool mark = false) {
    std::string bytes;
    const auto put = [&](char16_t unit) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    if (mark) put(0xFEFF);
    for (const char16_t unit : text) put(unit);
    return bytes;
}

std::string fixture(const std::string& name) { return readFile(std::string(DBXTOOL_FIXTURES) + "/" + name); }

// Each way of writing the same two stations gives them back: the delimiter found from the header
// unless given, the encoding from its byte order mark unless given.
TEST_F(Dbxtool, ImportReadsEachDelimiterAndEncoding) {
    const std::string joerg = "J\xF6rg M\xFCller";  // as stored, in Windows-1252
    const struct {
        const char* name;
        std::string csv;
        std::vector<std::string> options;
        std::string note;  // of DL1ABC, stored
    } cases[] = {
        {"comma", "call,name,notiz\r\nDL1ABC,J\xC3\xB6rg M\xC3\xBCller,\"a;b\"\r\nOE3XYZ,Anna,\r\n", {}, "a;b"},
        {"semicolon found", "call;name;notiz\nDL1ABC;J\xC3\xB6rg M\xC3\xBCller;\"a,b;c\"\nOE3XYZ;Anna;\n", {}, "a,b;c"},
        {"tab found", "call\tname\tnotiz\nDL1ABC\tJ\xC3\xB6rg M\xC3\xBCller\ta,b\nOE3XYZ\tAnna\t\n", {}, "a,b"},
        {"semicolon after a mark",
         "\xEF\xBB\xBF\"call\";\"name\";notiz\nDL1ABC;J\xC3\xB6rg M\xC3\xBCller;x\nOE3XYZ;Anna;\n", {}, "x"},
        {"semicolon given", "call;name;notiz\nDL1ABC;J\xC3\xB6rg M\xC3\xBCller;a,b\nOE3XYZ;Anna;\n",
         {"--delimiter", ";"}, "a,b"},
        {"tab given", "call\tname\tnotiz\nDL1ABC\tJ\xC3\xB6rg M\xC3\xBCller\t\"a\tb\"\nOE3XYZ\tAnna\t\n",
         {"--delimiter", "tab"}, "a\tb"},
        {"tab given as itself", "call\tname\tnotiz\nDL1ABC\tJ\xC3\xB6rg M\xC3\xBCller\t\nOE3XYZ\tAnna\t\n",
         {"--delimiter", "\t"}, ""},
        {"windows-1252", "call;name;notiz\r\nDL1ABC;J\xF6rg M\xFCller;\x80 5\r\nOE3XYZ;Anna;\r\n",
         {"--encoding", "windows-1252"}, "\x80 5"},
        {"utf-16 little-endian with its mark",
         utf16(u"call,name,notiz\r\nDL1ABC,J\u00F6rg M\u00FCller,\u20AC\r\nOE3XYZ,Anna,\r\n", false, true), {}, "\x80"},
        {"utf-16 big-endian with its mark",
         utf16(u"call;name;notiz\nDL1ABC;J\u00F6rg M\u00FCller;\U0001F600\nOE3XYZ;Anna;\n", true, true),
         {"--replace-unmappable"}, "?"},
        {"utf-16 without a mark, given", utf16(u"call\tname\tnotiz\nDL1ABC\tJ\u00F6rg M\u00FCller\t\nOE3XYZ\tAnna\t\n"),
         {"--encoding", "UTF-16"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("quintara.dbx", makeRecord("DL1ABC", "Erika"));
        writeFile("in.csv", c.csv);
        std::vector<std::string> arguments{"import", "in.csv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Result r = dbxtool(arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "imported 2 rows: 1 replaced, 1 added\n");
        const std::string stored = readFile("quintara.dbx");
        ASSERT_EQ(stored.size(), 2 * dbxfile::kRecordSize);
        EXPECT_EQ(field(stored, kName), joerg);
        EXPECT_EQ(field(stored, kNote), c.note);
        EXPECT_EQ(field(stored.substr(dbxfile::kRecordSize), kCall), "OE3XYZ");
    }
}

// A file that cannot be read is refused with one message that names the cause, and nothing is
// written.
TEST_F(Dbxtool, ImportNamesWhyTheFileCannotBeRead) {
    const struct {
        const char* name;
        std::string csv;
        std::vector<std::string> options;
        std::string problems;  // after "the import was refused, nothing was written:"
    } cases[] = {
        {"semicolons read with commas", "call;name\nDL1ABC;Erika\n", {"--delimiter", ","},
         "\n  line 1: the header splits on ';': try --delimiter ';'"},
        {"tabs read with semicolons", "\n\"call\"\t\"name\"\nDL1ABC\tErika\n", {"--delimiter", ";"},
         "\n  line 2: the header splits on tab: try --delimiter tab"},
        {"a header that is no field names on any delimiter", "call;nome\nDL1ABC;Erika\n", {"--delimiter", ","},
         "\n  line 1: \"call;nome\" is no field; the header names some of call, oldcall, name, geburtstag, strasse, "
         "plz, ort, dok, qth_loc, tel, e_mail, pr_adr, notiz"},
        {"windows-1252 read as utf-8", "call;name;ort\nDL1ABC;J\xF6rg;K\xF6ln\nDK0XYZ;Ren\xE9;M\xFCnchen\nDK1;a;b;c\n",
         {},
         "\n  line 2, name: the text is not UTF-8 (at byte 2); the file looks like Windows-1252: try --encoding "
         "windows-1252\n  line 4: 4 values for the 3 columns of the header"},
        {"text that is neither", "call,name,ort\nDL1ABC,J\xF6rg,K\x81ln\n", {},
         "\n  line 2, name: the text is not UTF-8 (at byte 2)\n  line 2, ort: the text is not UTF-8 (at byte 2)"},
        {"utf-16 without a mark", utf16(u"call,name\nDL1ABC,J\u00F6rg\n"), {},
         "\n  line 1: the file looks like UTF-16: try --encoding utf-16"},
        {"big-endian utf-16 without a mark", utf16(u"call,name\nDL1ABC,J\u00F6rg\n", true), {},
         "\n  line 1: the file looks like UTF-16: try --encoding utf-16"},
        {"a lone low surrogate", utf16(u"call,name\nDL1ABC,J\u00F6rg\n\xDC00", false, true), {},
         "\n  line 3: the text is not UTF-16 (a lone surrogate at byte 47 of the file)"},
        {"a high surrogate before no low one", utf16(u"call,name\nDL1ABC,\xD83DX\n"), {"--encoding", "utf-16"},
         "\n  line 2: the text is not UTF-16 (a lone surrogate at byte 35 of the file)"},
        {"a high surrogate at the end", utf16(u"call,name\nDL1ABC,\xD83D", false, true), {},
         "\n  line 2: the text is not UTF-16 (a lone surrogate at byte 37 of the file)"},
        {"an odd number of bytes", utf16(u"call,name\nDL1ABC,X", false, true) + "\n", {},
         "\n  line 2: the text is not UTF-16 (an odd number of bytes: byte 39 of the file is half a character)"},
        {"a byte windows-1252 has no character for", "call,name\nDL1ABC,A\nDK0XYZ,B\x9D\n",
         {"--encoding", "windows-1252"},
         "\n  line 3: the text is not Windows-1252 (0x9D at byte 28 of the file is no character)"},
    };
    const std::string before = makeRecord("DL1ABC", "Erika");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("quintara.dbx", before);
        writeFile("in.csv", c.csv);
        std::vector<std::string> arguments{"import", "in.csv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Result r = dbxtool(arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "dbxtool: the import was refused, nothing was written:" + c.problems + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile("quintara.dbx"), before);
    }
}

// A QTH locator or birth date not of its form is warned of where the row changes the field to
// it from one of its form or an empty one, once a value; the import goes on, and the dry run
// lists the same.
TEST_F(Dbxtool, ImportWarnsOfValuesNotOfTheirFieldsForm) {
    const std::string stored = station({{kCall, "DL1ABC"}, {kBorn, "03.05.1961"}, {kLocator, "JO61"}}) +
                               station({{kCall, "DK0XYZ"}, {kBorn, "1.1.70"}, {kLocator, "here"}}) +
                               station({{kCall, "DK0OLD"}, {kBorn, "1.1.70"}, {kLocator, "here"}});
    writeFile("in.csv",
              "call,geburtstag,qth_loc\n"
              "DL1ABC,03.05.61,JO61UA\n"   // a year of two digits
              "DK0XYZ,1.1.70,here\n"       // stored so already: nothing changes
              "DK0OLD,2.2.71,there\n"      // over values not of their form either
              "OE3NEW,31.02.1980,JN8\n"    // a new station: a day that is none, a locator of three
              "OE3OK,29.02.1980,jn88ef\n"  // both of their form
              "DL2NEW,,JS00aa\n");         // no field letter past R
    const std::string warnings =
        "dbxtool: 4 warnings of values not of their field's form, %s\n"
        "  line 2, DL1ABC, geburtstag: \"03.05.61\" is no DD.MM.YYYY date\n"
        "  line 5, OE3NEW, geburtstag: \"31.02.1980\" is no DD.MM.YYYY date\n"
        "  line 5, OE3NEW, qth_loc: \"JN8\" is no Maidenhead locator (2, 4, 6 or 8 characters)\n"
        "  line 7, DL2NEW, qth_loc: \"JS00aa\" is no Maidenhead locator (2, 4, 6 or 8 characters)\n";
    const auto with = [&](const std::string& what) {
        std::string text = warnings;
        return text.replace(text.find("%s"), 2, what);
    };
    writeFile("quintara.dbx", stored);
    Result r = dbxtool({"import", "--dry-run", "in.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, with("which the import would store as they are:"));
    EXPECT_EQ(readFile("quintara.dbx"), stored);
    r = dbxtool({"import", "in.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "imported 6 rows: 3 replaced, 3 added\n");
    EXPECT_EQ(r.err, with("stored as they are:"));
    EXPECT_EQ(field(readFile("quintara.dbx"), kBorn), "03.05.61");
}

// A directory exported, then opened and saved by LibreOffice Calc (fixtures/README says how).
class SavedBySpreadsheet : public Dbxtool {
protected:
    void SetUp() override {
        writeFile("export.csv", fixture("export.csv"));
        ASSERT_EQ(dbxtool({"import", "export.csv"}).status, 0);
        exported = readFile("quintara.dbx");
        ASSERT_EQ(exported.size(), 4 * dbxfile::kRecordSize);
    }
    std::string exported;
};

// Saved with the default settings: UTF-8 and commas, but the postal codes lost their leading
// zeros and the note that began with = became the formula's error.
TEST_F(SavedBySpreadsheet, DefaultSaveStopsWithItsWarnings) {
    writeFile("saved.csv", fixture("libreoffice-default.csv"));
    const Result r = dbxtool({"import", "saved.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "dbxtool: the import was refused, nothing was written: 3 warnings of values a spreadsheet may have "
              "changed (--force imports all the same):\n"
              "  line 2, DL1ABC, plz: \"1067\" is the stored \"01067\" without its leading zero\n"
              "  line 3, OE3XYZ, notiz: \"#NAME?\" is a spreadsheet's error value: the stored \"=Diplom\" was taken "
              "for a formula\n"
              "  line 4, dk2aa, plz: \"4109\" is the stored \"04109\" without its leading zero\n");
    EXPECT_EQ(readFile("quintara.dbx"), exported);
}

// Saved as a German spreadsheet saves it: semicolons, Windows-1252, and dates of two-digit years.
TEST_F(SavedBySpreadsheet, GermanSaveIsReadWithItsDelimiterAndEncoding) {
    writeFile("saved.csv", fixture("libreoffice-de.csv"));
    Result r = dbxtool({"import", "saved.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "dbxtool: the import was refused, nothing was written:\n"
              "  line 2, name: the text is not UTF-8 (at byte 2); the file looks like Windows-1252: try --encoding "
              "windows-1252\n");
    EXPECT_EQ(readFile("quintara.dbx"), exported);

    r = dbxtool({"import", "--encoding", "windows-1252", "--force", "saved.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "imported 4 rows: 4 replaced, 0 added\n");
    EXPECT_NE(r.err.find("line 2, DL1ABC, geburtstag: \"03.05.61\" is no DD.MM.YYYY date\n"), std::string::npos)
        << r.err;
    const std::string now = readFile("quintara.dbx");
    ASSERT_EQ(now.size(), exported.size());
    // Every text came back, umlauts and ß too, but the fields the spreadsheet changed.
    for (std::size_t at = 0; at < now.size(); at += dbxfile::kRecordSize) {
        const std::string was = exported.substr(at, dbxfile::kRecordSize), is = now.substr(at, dbxfile::kRecordSize);
        for (const int f : {kCall, kName, kStreet, kTown, kLocator, kTel}) EXPECT_EQ(field(is, f), field(was, f));
    }
    EXPECT_EQ(field(now, kName), "J\xF6rg M\xFCller");
    EXPECT_EQ(field(now, kStreet), "Hauptstra\xDF" "e 5");
    EXPECT_EQ(field(now, kZip), "1067");
}

}  // namespace
}  // namespace dbxtooltest
