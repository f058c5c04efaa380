// The keyboard stays where the user is: Enter and Tab work in the form that has the focus,
// every form that closes gives it back to the search bar, a message box gives it back where
// it was, and a field takes no more than it stores.
#include <functional>

#include "program_fixture.h"

namespace {

using namespace dbxtest;
using namespace programtest;

#ifdef _WIN32
// Drives the running program with keys and clicks and checks through GetFocus which window has the
// keyboard afterwards. The helpers open the edit form by its button or type wherever the focus is,
// so a misplaced focus shows up as a search that never happened. Each test starts the program
// first and pumps after its input, so that the messages pass through OfferToForm before a check.
// The last test turns to the fields themselves and compares what they show with the record saved
// from them.
constexpr const char* kLateActivation =
    "Under Wine without a window manager the display activates windows late: after a form or an unowned box "
    "closes, its activation takes the keyboard from where the program put it (GetFocus becomes NULL between "
    "two keys)";
#endif

class Keyboard : public Program {
protected:
    // What a user does after any of the steps below: type a callsign where the keyboard is and
    // press Enter there.
    void searchWhereTheKeyboardIs(const char* call) {
        // Emptied by its own handle, while the typing below goes to whatever has the focus: the
        // search can hit only if both are the same window.
        SetWindowText(searchField(), "");
        win16::typeText(GetFocus(), call);
        pump();
        win16::pressKey(GetFocus(), VK_RETURN);
        pump();
    }
    // Clicks the real button, unlike openEdit(), which calls InitEditDlg directly, so the click's
    // own effect on the focus is part of the test. dBox is read after the pump, when the form has
    // been made.
    HWND openEditByButton() {
        win16::click(GetDlgItem(hWndMain, IDC_ADDTOLIST));
        pump();
        return dBox;
    }
};

TEST_F(Keyboard, EnterInTheUntouchedSearchBarSearches) {
    start({Erika});
    // The reply carries the button's id in its low word and DC_HASDEFID in its high word; without
    // a default button it would be 0.
    EXPECT_EQ(SendMessage(sDlg, DM_GETDEFID, 0, 0), MAKELONG(IDC_SEARCH, DC_HASDEFID))
        << "the field's first focus made Search the default button";
    win16::pressKey(searchField(), VK_RETURN);
    pump();
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Entry not found !"})) << "the empty text was searched";
}

TEST_F(Keyboard, AfterEveryFormAndChangeTheSearchBarHasTheKeyboard) {
#ifdef _WIN32
    GTEST_SKIP() << kLateActivation;
#endif
    // The delete question gets No, so the station must still be in the file compared at the end.
    boxes.answer = IDNO;
    writeFile("quintara.upd", Anna);
    start({Erika, Hans});
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    // The steps share one run of the program, so each begins with the card the previous search
    // left. The save, for example, finds Hans on the card and writes him back unchanged, which
    // keeps the final comparison simple.
    const Step steps[] = {
        {"start", [] {}},
        {"a save",
         [&] {
             HWND form = openEditByButton();
             win16::click(GetDlgItem(form, IDC_EDITOK));
             pump();
         }},
        {"a cancel",
         [&] {
             HWND form = openEditByButton();
             win16::click(GetDlgItem(form, IDC_EDITCANCEL));
             pump();
         }},
        {"the info form",
         [&] {
             win16::chooseMenuItem(hWndMain, IDM_INFO);
             pump();
             win16::click(GetDlgItem(iDlg, IDC_INFOOK));
             pump();
         }},
        {"an update",
         [&] {
             win16::chooseMenuItem(hWndMain, IDM_UPDATE);
             pump();
         }},
        {"a delete question",
         [&] {
             win16::chooseMenuItem(hWndMain, IDM_DELETE);
             pump();
         }},
    };
    bool first = true;
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(GetFocus(), searchField()) << step.what;
        // Alternate the stations, so that each search changes the card.
        const char* call = first ? "DK0XYZ" : "DL1ABC";
        searchWhereTheKeyboardIs(call);
        EXPECT_EQ(current(), first ? Hans : Erika) << step.what << ": Enter searched";
        first = !first;
        win16::pressKey(GetFocus(), VK_TAB);
        pump();
        EXPECT_EQ(GetFocus(), GetDlgItem(sDlg, IDC_SEARCH)) << step.what << ": Tab moved on";
        // The second Tab returns to the field, so the next step starts with the keyboard there
        // again.
        win16::pressKey(GetFocus(), VK_TAB);
        pump();
        EXPECT_EQ(GetFocus(), searchField()) << step.what;
    }
    EXPECT_EQ(readFile("quintara.dbx"), Erika + Hans + Anna) << "the update was merged, the question answered No";
}

TEST_F(Keyboard, AMessageBoxGivesTheKeyboardBackWhereItWas) {
#ifdef _WIN32
    GTEST_SKIP() << kLateActivation;
#endif
    start({Erika, Hans});
    // Takes away the handler that answers for Boxes. A real box opens then and takes the focus,
    // without which there would be nothing to give back.
    win16::setMessageBoxHandler({});
    win16::typeText(searchField(), "XX9XX");
    pump();
    // Must come before the Enter that opens the box: a message box runs its own loop until it is
    // closed, so a later call would come too late.
    win16::pressKeysInNextMessageBox({VK_RETURN});
    win16::pressKey(searchField(), VK_RETURN);
    pump();
    EXPECT_EQ(GetFocus(), searchField()) << "not on \"Add to list\", where Space would open the edit form";
    searchWhereTheKeyboardIs("DK0XYZ");
    EXPECT_EQ(current(), Hans);

    HWND form = openEditByButton();
    // An empty callsign makes the save fail, which brings up the box while the form is open.
    SetDlgItemText(form, IDC_CALL, "");
    HWND ok = GetDlgItem(form, IDC_EDITOK);
    win16::pressKeysInNextMessageBox({VK_RETURN});
    win16::click(ok);
    pump();
    ASSERT_TRUE(IsWindow(form)) << "the form stays open after \"Please enter et least the callsign\"";
    EXPECT_EQ(GetFocus(), ok) << "the keyboard stays in the form";
    win16::pressKey(GetFocus(), VK_TAB);
    pump();
    EXPECT_EQ(GetFocus(), GetDlgItem(form, IDC_EDITCANCEL)) << "and Tab goes on in it";
}

TEST_F(Keyboard, AFieldTakesNoMoreThanItStoresAndOnlyWhatItCanStore) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' own edit control stores a character without a Windows-1252 form by its best fit "
                    "(\u0141 as L) or as '?', and, without ES_AUTOHSCROLL, takes no more characters than its "
                    "width shows";
#endif
    start({Erika});
    win16::typeText(searchField(), "DL1ABCDEFGHIJ");
    pump();
    // Far larger than the thirteen characters typed, so a cut to ten can only come from the field.
    char shown[40];
    GetWindowText(searchField(), shown, sizeof shown);
    EXPECT_STREQ(shown, "DL1ABCDEFG") << "the ten characters a search takes";

    HWND form = openEditByButton();
    // Nothing was searched or picked, so the form opens empty and the fields hold just what is
    // typed here.
    ASSERT_EQ(eintrag, 0);
    win16::typeText(GetDlgItem(form, IDC_CALL), "dl9new");
    // The bytes C5 81 and F0 9F 93 A1 are characters without a Windows-1252 form and vanish; C3 BC
    // becomes the single byte FC. The blank before the emoji stays.
    win16::typeUtf8(GetDlgItem(form, IDC_NAME), "\xC5\x81ukasz M\xC3\xBCller \xF0\x9F\x93\xA1");  // "Łukasz Müller 📡"
    win16::typeText(GetDlgItem(form, IDC_NOTIZ), std::string(100, 'n'));
    pump();
    std::vector<std::string> fields;
    // Relies on the thirteen control ids following each other in the order of the record's fields.
    // The texts are read before OK, because the form is gone after it.
    for (int n = 0; n < 13; ++n) {
        char text[200];
        GetDlgItemText(form, IDC_CALL + n, text, sizeof text);
        fields.emplace_back(text);
    }
    EXPECT_EQ(fields[0], "DL9NEW");
    EXPECT_EQ(fields[2], "ukasz M\xFCller ") << "Ł and the emoji refused";
    EXPECT_EQ(fields[12], std::string(63, 'n')) << "the comment's 63 characters";
    win16::click(GetDlgItem(form, IDC_EDITOK));
    pump();
    // Skips Erika's record: DL9NEW is a new callsign, so its record is added behind hers.
    const std::string saved = readFile("quintara.dbx").substr(kRecord);
    for (int n = 0; n < 13; ++n) EXPECT_EQ(field(saved, n), fields[n]) << "what was shown is what was stored: " << n;
}

}  // namespace
