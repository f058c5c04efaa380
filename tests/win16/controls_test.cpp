// The control classes: edit, button, static and list box, and the text boundary.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <random>

#include "codepage/codepage.h"
#include "testing.h"
#include "win16_fixture.h"

namespace {

using win16test::Recorder;

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        main = win16test::createWindow("ControlHost", &rec, LTGRAY_BRUSH, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480);
        win16::pumpMessages();
        rec.clear();
    }
    HWND make(const char* cls, DWORD style, int id, const char* text = "", int w = 200, int h = 100) {
        return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, main,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), win16::testInstance(), nullptr);
    }
    void pump() { win16::pumpMessages(); }
    // Notification codes the main window received from control `id`, in order.
    std::vector<int> notifications(int id) {
        std::vector<int> codes;
        for (const MSG& m : rec.details)
            if (m.message == WM_COMMAND && m.wParam == static_cast<WPARAM>(id)) codes.push_back(HIWORD(m.lParam));
        return codes;
    }
    std::string text(HWND h) {
        char buffer[256];
        GetWindowText(h, buffer, sizeof buffer);
        return buffer;
    }
    Recorder rec;
    HWND main = nullptr;
};

TEST_F(Controls, UpperCaseEditTurnsTypedLettersIntoCapitals) {
    HWND edit = make("edit", WS_BORDER | ES_UPPERCASE, 201);
    win16::typeText(edit, "dl1\xE4" "bc \xDF");  // "dl1äbc ß"
    pump();
    EXPECT_EQ(text(edit), "DL1\xC4" "BC \xDF") << "ä becomes Ä; ß has no capital of its own";
    HWND plain = make("edit", WS_BORDER, 203);
    win16::typeText(plain, "Erika");
    pump();
    EXPECT_EQ(text(plain), "Erika");
}

TEST_F(Controls, EditNotifiesItsParentWithItsIdentifier) {
    HWND edit = make("edit", WS_BORDER | WS_TABSTOP, 121, "born with text");
    EXPECT_TRUE(notifications(121).empty()) << "no EN_CHANGE for the text it was created with";
    SetFocus(edit);
    EXPECT_EQ(notifications(121), (std::vector<int>{EN_SETFOCUS})) << "SetFocus tells the form at once";
    win16::typeText(edit, "x");
    pump();
    auto codes = notifications(121);
    EXPECT_NE(std::find(codes.begin(), codes.end(), EN_CHANGE), codes.end());
    auto command = std::find_if(rec.details.begin(), rec.details.end(), [](const MSG& m) { return m.message == WM_COMMAND; });
    ASSERT_NE(command, rec.details.end());
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<uintptr_t>(LOWORD(command->lParam))), edit)
        << "the low word carries the control's handle";
}

TEST_F(Controls, TextCrossesTheBoundaryAsWindows1252) {
    HWND edit = make("edit", WS_BORDER, 205);
    SetWindowText(edit, "M\xFC" "ller \x80 5");  // "Müller € 5"
    EXPECT_EQ(text(edit), "M\xFC" "ller \x80 5");
    EXPECT_EQ(GetWindowTextLength(edit), 10);
}

// What the user types or pastes goes in only as far as the control can store it: characters
// Windows-1252 has, and no more than EM_LIMITTEXT leaves room for. Text the program sets is
// shown whole.
TEST_F(Controls, EditTakesFromTheUserOnlyWhatItCanStore) {
    struct Case {
        const char* what;
        DWORD style;
        int limit;            // 0: none set
        const char* prefill;  // set by the program, the cursor left at its start when `home`
        bool home;
        const char* typed;  // UTF-8
        const char* pasted;  // UTF-8
        std::string expected;
    };
    const Case cases[] = {
        {"foreign characters refused", 0, 0, "", false, "\xC5\x81\xE2\x82\xAC\xC3\xBC\xF0\x9F\x98\x80x", nullptr,
         "\x80\xFCx"},
        {"typing stops at the limit", ES_UPPERCASE, 5, "", false, "dl1abcdef", nullptr, "DL1AB"},
        {"a paste takes what fits", 0, 5, "", false, nullptr, "ab\xF0\x9F\x98\x80" "cdefg", "abcde"},
        {"a paste in front keeps the text behind", 0, 5, "abc", true, nullptr, "XYZW", "XYabc"},
        {"the program's text is shown whole", ES_UPPERCASE, 5, "dl1abcdefgh", false, nullptr, nullptr, "DL1ABCDEFGH"},
        {"nothing added past the limit", 0, 5, "abcdefgh", false, "x", nullptr, "abcdefgh"},
    };
    for (const Case& c : cases) {
        HWND edit = make("edit", WS_BORDER | c.style, 205, "", 300, 24);
        if (c.limit) SendMessage(edit, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
        SetWindowText(edit, c.prefill);
        SetFocus(edit);
        if (c.home) win16::pressKey(edit, VK_HOME);
        if (c.typed) win16::typeUtf8(edit, c.typed);
        if (c.pasted) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
            QTest::keyClick(win16::widgetOf(edit), Qt::Key_V, Qt::ControlModifier);
        }
        pump();
        EXPECT_EQ(text(edit), c.expected) << c.what;
        DestroyWindow(edit);
    }
}

TEST_F(Controls, EditInTextLongerThanItsLimitTheUserCanStillDelete) {
    HWND edit = make("edit", WS_BORDER, 205, "", 300, 24);
    SendMessage(edit, EM_LIMITTEXT, 3, 0);
    SetWindowText(edit, "abcdef");
    SetFocus(edit);
    win16::pressKey(edit, VK_BACK);
    pump();
    EXPECT_EQ(text(edit), "abcde");
}

TEST_F(Controls, PushButtonsSendBnClickedAndShowTheDefault) {
    HWND ok = make("button", WS_TABSTOP | BS_DEFPUSHBUTTON, 122, "OK", 64, 28);
    HWND picture = make("button", 0, 30, "Picture", 75, 30);
    EXPECT_TRUE(static_cast<QPushButton*>(win16::outerWidgetOf(ok))->isDefault());
    EXPECT_FALSE(static_cast<QPushButton*>(win16::outerWidgetOf(picture))->isDefault());
    win16::click(picture);
    pump();
    EXPECT_EQ(notifications(30), (std::vector<int>{BN_CLICKED}));
    EXPECT_EQ(text(picture), "Picture");
}

TEST_F(Controls, StaticsAlignTheirText) {
    HWND centred = make("static", SS_CENTER, -1, "Version 3.01");
    HWND left = make("static", SS_LEFT, 117, "&Name");
    EXPECT_TRUE(static_cast<QLabel*>(win16::outerWidgetOf(centred))->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(static_cast<QLabel*>(win16::outerWidgetOf(left))->alignment() & Qt::AlignLeft);
    EXPECT_EQ(static_cast<QLabel*>(win16::outerWidgetOf(left))->text(), "Name") << "& marks a mnemonic";
    EXPECT_EQ(text(left), "&Name");
    EXPECT_EQ(GetDlgCtrlID(centred), -1);
}

std::vector<std::string> lines(HWND list) {
    std::vector<std::string> all;
    for (LRESULT i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
        std::string line(static_cast<size_t>(SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)), '\0');
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        all.push_back(line);
    }
    return all;
}

LRESULT add(HWND list, const char* line) { return SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line)); }

TEST_F(Controls, SortedListBoxPlacesLinesWithoutCaseAndStable) {
    HWND list = make("listbox", WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT, 215);
    struct Step {
        const char* line;
        LRESULT index;
    };
    // Equal lines but for case keep the order they came in; the returned index says where each went.
    for (Step s : {Step{"DL1ABC", 0}, Step{"dk0abc", 0}, Step{"dl1abc", 2}, Step{"Dl1Abc", 3}, Step{"\xC9MILE", 4},
                   Step{"\xE9mile", 5}, Step{"ZZ", 4}, Step{"", 0}, Step{"DL1ABC ", 5}}) {
        EXPECT_EQ(add(list, s.line), s.index) << s.line;
    }
    EXPECT_EQ(lines(list), (std::vector<std::string>{"", "dk0abc", "DL1ABC", "dl1abc", "Dl1Abc", "DL1ABC ", "ZZ",
                                                      "\xC9MILE", "\xE9mile"}));
    HWND unsorted = make("listbox", WS_BORDER, 216);
    add(unsorted, "b");
    add(unsorted, "a");
    EXPECT_EQ(lines(unsorted), (std::vector<std::string>{"b", "a"}));
}

TEST_F(Controls, ListBoxSelectionNotifiesOnlyUnderLbsNotify) {
    HWND list = make("listbox", WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT, 215, "", 300, 128);
    for (const char* line : {"C3", "A1", "B2"}) add(list, line);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    win16::clickListLine(list, 1);
    pump();
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    auto codes = notifications(215);
    EXPECT_NE(std::find(codes.begin(), codes.end(), LBN_SELCHANGE), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), LBN_SETFOCUS), codes.end());
    rec.clear();
    win16::clickListLine(list, 1);
    pump();
    EXPECT_EQ(notifications(215), (std::vector<int>{LBN_SELCHANGE})) << "a click on the selected line tells again";
    rec.clear();
    win16::doubleClickAt(list, 20, 16 * 2 + 8);
    pump();
    codes = notifications(215);
    EXPECT_NE(std::find(codes.begin(), codes.end(), LBN_DBLCLK), codes.end());
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);

    rec.clear();
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 0, 0), 0);
    EXPECT_TRUE(notifications(215).empty()) << "LB_SETCURSEL is the program's own doing";
    add(list, "A0");
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1) << "the selected line stays selected";

    HWND quiet = make("listbox", WS_BORDER, 216, "", 300, 128);
    add(quiet, "only");
    rec.clear();
    win16::clickListLine(quiet, 0);
    pump();
    codes = notifications(216);
    EXPECT_EQ(std::find(codes.begin(), codes.end(), LBN_SELCHANGE), codes.end());
}

TEST_F(Controls, DlgDirSelectCopiesTheSelectedLine) {
    win16::DialogTemplate form(WS_POPUP | WS_VISIBLE, 15, 144, 285, 66);
    form.add("listbox", 215, "", 1, 1, 283, 64, WS_CHILD | WS_VISIBLE | LBS_SORT);
    HWND dlg = CreateDialogIndirect(win16::testInstance(), form.get(), main, nullptr);
    ASSERT_TRUE(dlg);
    HWND list = GetDlgItem(dlg, 215);
    char buffer[65] = "taken last";
    EXPECT_FALSE(DlgDirSelect(dlg, buffer, 215));
    EXPECT_STREQ(buffer, "taken last") << "nothing selected: the buffer keeps its text";
    add(list, "DL1ABC                   Erika Mustermann");
    add(list, "[subdir]");
    SendMessage(list, LB_SETCURSEL, 0, 0);
    EXPECT_FALSE(DlgDirSelect(dlg, buffer, 215));
    EXPECT_STREQ(buffer, "DL1ABC                   Erika Mustermann");
    SendMessage(list, LB_SETCURSEL, 1, 0);
    EXPECT_TRUE(DlgDirSelect(dlg, buffer, 215)) << "a bracketed line is a directory";
    EXPECT_STREQ(buffer, "subdir");
    std::string longLine(100, 'x');
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    add(list, longLine.c_str());
    SendMessage(list, LB_SETCURSEL, 0, 0);
    char guarded[80];
    std::fill(std::begin(guarded), std::end(guarded), '#');
    DlgDirSelect(dlg, guarded, 215);
    EXPECT_EQ(strlen(guarded), 64u) << "cut to fit a 65-byte buffer";
    EXPECT_EQ(guarded[65], '#');
}

TEST_F(Controls, ListBoxHoldsManyLinesInOrder) {
    HWND list = make("listbox", WS_BORDER | WS_VSCROLL | LBS_SORT, 215, "", 300, 128);
    std::mt19937 random(7);
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        std::string line = "C" + std::to_string(random() % 5000);
        expected.push_back(line);
        add(list, line.c_str());
    }
    std::stable_sort(expected.begin(), expected.end());
    EXPECT_EQ(lines(list), expected);
    win16::clickListLine(list, 19999);
    pump();
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 19999) << "the last line scrolls into view and takes the click";
}

// A character typed in a list box selects the next line that begins with it, letters in either
// case, going round past the end; nothing changes when no line begins with it.
TEST_F(Controls, ACharacterTypedSelectsTheNextLineBeginningWithIt) {
    HWND list = make("listbox", WS_BORDER | WS_VSCROLL | LBS_SORT, 215, "", 300, 128);
    std::mt19937 random(11);
    const std::string firsts = "aAbBdD\xE9\xC9\xFF\x9F\xDF" "0 #";  // é É ÿ Ÿ ß
    for (int i = 0; i < 400; ++i) {  // several levels of the store
        std::string line(1, firsts[random() % firsts.size()]);
        line += std::to_string(random() % 1000);
        add(list, line.c_str());
    }
    add(list, "");
    const std::vector<std::string> shown = lines(list);
    auto expected = [&](char typed, int current) {
        const int count = static_cast<int>(shown.size());
        for (int step = 1; step <= count; ++step) {
            const int row = (std::max(current, -1) + step) % count;
            if (!shown[row].empty() && codepage::ansiToUpper(shown[row][0]) == codepage::ansiToUpper(typed)) return row;
        }
        return current;
    };
    for (const char typed : std::string("abdD\xE9\xC9\xFF\x9F\xDF" "0#zb\xFF\xFF" "A")) {
        const int before = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
        win16::typeText(list, std::string(1, typed));
        pump();
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), expected(typed, before))
            << "typed " << static_cast<int>(static_cast<unsigned char>(typed)) << " at line " << before;
    }
}

}  // namespace
