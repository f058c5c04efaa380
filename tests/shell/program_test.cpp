// The program driven as a user would: start-up in a fresh folder, typing, clicks, Enter and
// list picks, with the files, the message boxes and the card's pixels checked.
#include "program_fixture.h"
#include "resources/resource.h"

namespace {

using namespace dbxtest;
using namespace programtest;

// Runs the program from start-up to closing and compares what it leaves behind: the database file,
// the list, the message boxes, the card's pixels and globals such as eintrag and suchtext. Each
// test writes the files it needs, calls start() once, and lets the messages be handled before it
// checks. A search or a list pick makes a station the current one, and the edit form is filled
// from it. Saving that form writes the database and builds a new list.
TEST_F(Program, StartsWithTheListSortedAndTheCardEmpty) {
    // Given out of order, so the sorted list is the program's own work.
    start({Hans, Anna, Erika});
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(listLines(), (std::vector<std::string>{"DK0XYZ                   Hans Beispiel",
                                                     "DL1ABC                   Erika Mustermann",
                                                     "OE3QQQ                   Anna Probe"}));
    EXPECT_EQ(dBox, sDlg) << "the search bar is made last";
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(hWndMain, IDC_PICTURE))) << "no picture yet";
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(hWndMain, IDC_ADDTOLIST)));
    // The card at start: thirteen empty yellow boxes.
    EXPECT_EQ(count(kRed, 110, 15, 225, 40), 0);
    // count() leaves out two pixels on each side, hence the 4: 111 x 21 = 2331 pixels, and every
    // one of them must be yellow for the box to be empty.
    EXPECT_EQ(count(kYellow, 110, 15, 225, 40), (225 - 110 - 4) * (40 - 15 - 4));
    EXPECT_EQ(count(kYellow, 110, 225, 600, 250), (600 - 110 - 4) * (250 - 225 - 4));
    EXPECT_EQ(win16::clientImage(hWndMain).at(5, 5), kGrey);
}

TEST_F(Program, StartsWithoutDatabaseAndSaysSo) {
    // With false no file is written at all, so the database is missing and not merely empty.
    start({}, false);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Database not found !");
    EXPECT_EQ(boxes.shown[0].caption, "-- ERROR --");
    EXPECT_TRUE(listLines().empty());
}

TEST_F(Program, ASearchThatHitsShowsTheStationInRedAndBlue) {
    start({Hans, Erika});
    search("dl1abc", false);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_STREQ(suchtext, "DL1ABC") << "the search bar types capitals";
    EXPECT_EQ(current(), Erika);
    // A lower bound only, since the number of pixels a text covers depends on the font.
    EXPECT_GT(count(kRed, 110, 15, 225, 40), 30) << "the callsign in red";
    EXPECT_GT(count(kBlue, 110, 45, 390, 70), 50) << "the name in blue";
    EXPECT_GT(count(kBlue, 390, 135, 600, 160), 20) << "the telephone number in blue";
    EXPECT_EQ(count(kBlue, 300, 15, 600, 40), 0) << "no former callsign";
}

TEST_F(Program, AMissSaysSoThenShowsTheLineTakenLast) {
    start({Hans, Erika});
    // The pick gives the later miss a line to fall back on.
    pick("DK0XYZ");
    EXPECT_EQ(current(), Hans);
    search("XX9XX", true);
    ASSERT_EQ(boxes.texts(), (std::vector<std::string>{"Entry not found !"}));
    EXPECT_EQ(boxes.shown[0].caption, "-- INFO --");
    EXPECT_EQ(current(), Hans) << "the fallback looked up the line taken last";
    // The fallback has replaced the XX9XX that was searched.
    EXPECT_STREQ(suchtext, "DK0XYZ");
}

TEST_F(Program, EnterSearchesInTheSearchBarWhileAnotherFormIsOpen) {
    start({Hans, Erika});
    search("DK0XYZ", true);
    EXPECT_EQ(current(), Hans);
    InitInfoDlg(hWndMain);
    pump();
    EXPECT_EQ(dBox, iDlg);
    // search() types without clearing the field, so the new callsign would otherwise join the old
    // one.
    SetWindowText(searchField(), "");
    search("DL1ABC", true);
    EXPECT_EQ(current(), Erika) << "the search bar takes its own Enter, whichever form was made last";
    SetWindowText(searchField(), "");
    search("DK0XYZ", false);
    EXPECT_EQ(current(), Hans) << "and the button works with the mouse";
    EXPECT_TRUE(IsWindow(iDlg));
}

TEST_F(Program, AListClickShowsTheStationAndItsPicture) {
    // Only the file's presence counts here: its content is no image, and the test checks just the
    // picture window's visibility and the name found.
    writeFile("dk0xyz.png", "a picture");
    start({Hans, Erika});
    // The station without a picture comes first, so the next pick has to turn the picture window
    // from hidden to visible.
    pick("DL1ABC");
    EXPECT_EQ(current(), Erika);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(hWndMain, IDC_PICTURE)));
    pick("DK0XYZ");
    EXPECT_EQ(current(), Hans);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(hWndMain, IDC_PICTURE)));
    EXPECT_STREQ(bildname, "dk0xyz.png");
    EXPECT_GT(count(kRed, 110, 15, 225, 40), 30);
}

TEST_F(Program, TheEditFormIsPrefilledAndSavesInPlace) {
    start({Hans, Erika, Anna});
    pick("DL1ABC");
    win16::click(GetDlgItem(hWndMain, IDC_ADDTOLIST));  // "Add to list"
    pump();
    // 1 goes with a form filled from a station; without one it is 0, as in the test that saves
    // without a database.
    EXPECT_EQ(eintrag, 1);
    EXPECT_EQ(editField(201), "DL1ABC");
    EXPECT_EQ(editField(203), "Erika Mustermann");
    EXPECT_EQ(editField(210), "030 1234");
    // Kept in a variable because the save makes a new list form, and dBox names that one
    // afterwards.
    HWND form = dBox;
    if (const char* dir = std::getenv("WIN16_SCREENSHOTS")) {
        EXPECT_TRUE(win16::saveScreenshot(form, std::string(dir) + "/edit-form.png"));
        EXPECT_TRUE(win16::saveScreenshot(hWndMain, std::string(dir) + "/main-window.png"));
    }
    // The field is prefilled with "030 1234", and typing would add to it.
    SetDlgItemText(form, IDC_TEL, "");
    win16::typeText(GetDlgItem(form, IDC_TEL), "040 999");
    pump();
    win16::click(GetDlgItem(form, IDC_EDITOK));
    pump();
    EXPECT_FALSE(IsWindow(form));
    std::string changed = Erika;
    setField(changed, 9, "040 999");
    // Erika lies between the two others, so a record that moved, or a write that ran into a
    // neighbour, would show.
    EXPECT_EQ(readFile("quintara.dbx"), Hans + changed + Anna) << "rewritten in place, bytes after terminators kept";
    EXPECT_EQ(listLines().size(), 3u) << "a fresh list";
    EXPECT_EQ(dBox, lDlg) << "the new list form has the keyboard";
}

TEST_F(Program, ANewCallsignIsSavedAsASecondStation) {
    start({Erika});
    pick("DL1ABC");
    HWND form = openEdit();
    // Only the callsign changes; the name stays as prefilled and must turn up in the second
    // record.
    SetDlgItemText(form, IDC_CALL, "DL2NEW");
    win16::click(GetDlgItem(form, IDC_EDITOK));
    pump();
    std::string data = readFile("quintara.dbx");
    // Has to hold before the file is cut up below, as substr throws when its start lies beyond the
    // end.
    ASSERT_EQ(data.size(), 2 * kRecord);
    EXPECT_EQ(data.substr(0, kRecord), Erika) << "the old station stays";
    EXPECT_EQ(field(data.substr(kRecord), 0), "DL2NEW");
    EXPECT_EQ(field(data.substr(kRecord), 2), "Erika Mustermann");
    EXPECT_EQ(listLines().size(), 2u);
}

TEST_F(Program, SavingWithoutDatabaseCreatesOneAndEmptyCallsignsAreRefused) {
    start({}, false);
    // Drops the "Database not found !" box from the start, so that only the refused save is left
    // to compare.
    boxes.shown.clear();
    HWND form = openEdit();
    EXPECT_EQ(eintrag, 0);
    EXPECT_EQ(editField(203), "") << "nothing to prefill";
    win16::typeText(GetDlgItem(form, IDC_NAME), "Nobody");
    pump();
    win16::click(GetDlgItem(form, IDC_EDITOK));
    pump();
    ASSERT_EQ(boxes.texts(), (std::vector<std::string>{"Please enter et least the callsign"}));
    EXPECT_EQ(boxes.shown[0].owner, form) << "owned by the edit form";
    EXPECT_TRUE(IsWindow(form)) << "the form stays open";
    EXPECT_FALSE(exists("quintara.dbx"));
    // The same form goes on after the refusal, and the name typed before it must still be there
    // for the second OK.
    win16::typeText(GetDlgItem(form, IDC_CALL), "do1abc");
    pump();
    win16::click(GetDlgItem(form, IDC_EDITOK));
    pump();
    std::string data = readFile("quintara.dbx");
    ASSERT_EQ(data.size(), kRecord);
    EXPECT_EQ(field(data, 0), "DO1ABC");
    EXPECT_EQ(field(data, 2), "Nobody");
    EXPECT_EQ(listLines().size(), 1u);
}

TEST_F(Program, TheEditFieldsKeepOnlyWhatTheirCountsAllow) {
    start({}, false);
    HWND form = openEdit();
    // Text set this way is not held back by an edit control's limit on typing, so the cut must
    // come at the latest when saving: 14 characters become 10, 6 become 3 and 100 become 63.
    SetDlgItemText(form, IDC_CALL, "DL1ABCDEFGHIJK");
    SetDlgItemText(form, IDC_DOK, "ABCDEF");
    SetDlgItemText(form, IDC_NOTIZ, std::string(100, 'n').c_str());
    win16::click(GetDlgItem(form, IDC_EDITOK));
    pump();
    std::string data = readFile("quintara.dbx");
    ASSERT_EQ(data.size(), kRecord);
    EXPECT_EQ(field(data, 0), "DL1ABCDEFG") << "at most 10 characters";
    EXPECT_EQ(field(data, 7), "ABC") << "the DOK: 3";
    EXPECT_EQ(field(data, 12), std::string(63, 'n'));
}

TEST_F(Program, CancelStoresNothing) {
    start({Erika});
    HWND form = openEdit();
    SetDlgItemText(form, IDC_CALL, "DL9NEW");
    win16::click(GetDlgItem(form, IDC_EDITCANCEL));
    pump();
    EXPECT_FALSE(IsWindow(form));
    EXPECT_EQ(readFile("quintara.dbx"), Erika);
    EXPECT_EQ(edlgr, nullptr);
}

TEST_F(Program, TheFormsFollowTheMainWindowByTheTable) {
    start({Erika});
    struct Case {
        int x, y, width, height;
        RECT bar, list;  // left, top, right, bottom on the screen
    };
    // The bar starts 205 right of and 296 below the main window's corner, the list 34 and 333. At
    // 640 x 480 both have full size, 195 x 30 and 570 x 132. Narrower windows cut them: at width
    // 500 the list ends at 495, five short of the edge, and at 390 x 330 the bar ends at 387 and
    // 305.
    for (Case c : {Case{100, 50, 640, 480, {305, 346, 500, 376}, {134, 383, 704, 515}},
                   Case{0, 0, 500, 480, {205, 296, 400, 326}, {34, 333, 495, 465}},
                   Case{0, 0, 390, 330, {205, 296, 387, 305}, {34, 333, 385, 325}}}) {
        MoveWindow(hWndMain, c.x, c.y, c.width, c.height, TRUE);
        pump();
        RECT bar, list;
        GetWindowRect(sDlg, &bar);
        GetWindowRect(lDlg, &list);
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(bar.left, c.bar.left);
        EXPECT_EQ(bar.top, c.bar.top);
        EXPECT_EQ(bar.right, c.bar.right);
        EXPECT_EQ(list.left, c.list.left);
        EXPECT_EQ(list.top, c.list.top);
        EXPECT_EQ(list.right, c.list.right);
        // In the smallest case the computed bottom, 325, lies above the top, 333. No window has a
        // negative height, so there is no bottom to compare.
        if (c.list.bottom > c.list.top) {
            EXPECT_EQ(list.bottom, c.list.bottom);
        }
        if (c.bar.bottom > c.bar.top) {
            EXPECT_EQ(bar.bottom, c.bar.bottom);
        }
    }
}

TEST_F(Program, AValueLongerThanItsBoxRunsPastIt) {
    // Such a callsign comes only from an update file; the card shows what the record holds.
    start({Erika});
    // Set directly, because the edit form would store only ten of these twenty characters.
    setCurrent(makeRecord("DL1ABCDEFGHIJKLMNOPQ", "Long"));
    RecordText();
    // The callsign's box ends at 225, so red found from 228 on is text that was not clipped to it.
    EXPECT_GT(count(kRed, 226, 17, 298, 38), 10) << "red text on the grey beyond the box";
}

TEST_F(Program, ClosingTheWindowEndsTheLoopAndTheFormsGoWithIt) {
    start({Erika});
    InitEditDlg(hWndMain);
    HWND form = dBox;
    // Posted and not sent, so the close is handled inside MessageLoop. It has to be waiting before
    // the call, since the loop returns only when the program ends.
    PostMessage(hWndMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(MessageLoop(), 0);
    EXPECT_FALSE(IsWindow(hWndMain));
    EXPECT_FALSE(IsWindow(sDlg));
    EXPECT_FALSE(IsWindow(lDlg));
    EXPECT_FALSE(IsWindow(form));
    EXPECT_EQ(hdcmain, nullptr);
    // The edit form was still open at the close, and nothing of it may reach the file.
    EXPECT_EQ(readFile("quintara.dbx"), Erika);
}

}  // namespace
