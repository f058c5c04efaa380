// dbxtool and the program on the same files: the same stations, the same list, and each sees
// what the other stored.
#include <gtest/gtest.h>


#include "support/dbx_fixture.h"
#include "support/generate.h"
#include "codepage/codepage.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/text.h"
#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

// The card dbxtool prints for the program's current record.
std::string cardOf(const std::string& record) {
    std::string card;
    for (int f = 0; f < dbxtool::kFieldCount; ++f) {
        std::string label = dbxtool::kFieldLabels[f];
        label.resize(12, ' ');
        card += label + dbxtool::displayText(dbxtool::cardText(record.data(), f)) + "\n";
    }
    return card;
}

std::vector<std::string> shownLines(const std::vector<std::string>& ansi) {
    std::vector<std::string> shown;
    for (const std::string& line : ansi) shown.push_back(dbxtool::displayText(line));
    return shown;
}

TEST(Agreement, ListAndShowSeeWhatTheProgramSeesInGeneratedFolders) {
    for (const generate::Case& c : generate::standardCases()) {
        Folder folder;
        if (c.database) writeFile(dbxfile::kDatabase, *c.database);
        openWindows();
        Boxes boxes;
        leseList();
        if (c.database) {
            EXPECT_EQ(lines(dbxtool({"list"}).out), shownLines(dbxtest::listLines()))
                << c.seed;
        }
        for (const std::string& key : c.keys) {
            setSuchtext(key);
            ClearRecord();
            const int found = readDbx();
            const Result r = dbxtool({"show", codepage::ansiToUtf8(std::string_view(suchtext))});
            EXPECT_EQ(r.status, found == 2 ? 0 : found == 1 ? 1 : 2) << c.seed << " " << generate::printable(key);
            if (found == 2) {
                EXPECT_EQ(r.out, cardOf(current())) << c.seed << " " << generate::printable(key);
            }
        }
        DestroyWindow(hWndMain);
    }
}

TEST(Agreement, EachSeesWhatTheOtherStored) {
    Folder folder;
    openWindows();
    Boxes boxes;
    // The program saves a station; dbxtool shows it.
    std::string erika = makeRecord("DL1ABC", "Erika M\xFCller");
    setField(erika, 9, "030 1234");
    setCurrent(erika);
    ASSERT_EQ(writeDbx(), 1);
    const Result shown = dbxtool({"show", "DL1ABC"});
    EXPECT_EQ(shown.out, cardOf(erika));
    // dbxtool imports a change and a new station; the program finds both.
    writeFile("in.csv", "call,tel\nDL1ABC,040 999\nOE3QQQ,01 234\n");
    ASSERT_EQ(dbxtool({"import", "in.csv"}).status, 0);
    setSuchtext("DL1ABC");
    ASSERT_EQ(readDbx(), 2);
    EXPECT_EQ(field(current(), 9), "040 999");
    EXPECT_EQ(field(current(), 2), "Erika M\xFCller");
    setSuchtext("OE3QQQ");
    EXPECT_EQ(readDbx(), 2);
    // dbxtool deletes; the program's list no longer holds the station.
    ASSERT_EQ(dbxtool({"delete", "DL1ABC", "--yes"}).status, 0);
    freshListForm();
    leseList();
    EXPECT_EQ(dbxtest::listLines(), std::vector<std::string>{"OE3QQQ" + std::string(19, ' ')});
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace dbxtooltest
