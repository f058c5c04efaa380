// Forms from templates, and the keyboard handling IsDialogMessage gives one form.
#include <gtest/gtest.h>

#include <QWidget>

#include "testing.h"
#include "win16_fixture.h"

namespace {

const win16::DialogTemplate bar = [] {
    win16::DialogTemplate t(WS_POPUP | WS_CHILD | WS_VISIBLE, 100, 127, 98, 15);
    t.add("edit", 121, "", 1, 1, 58, 13, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_UPPERCASE);
    t.add("button", 214, "Search", 60, 0, 38, 15, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
    t.add("static", 117, "", 57, 2, 1, 1, WS_CHILD | WS_VISIBLE | SS_LEFT);
    return t;
}();

const win16::DialogTemplate info = [] {
    win16::DialogTemplate t(WS_POPUP | WS_CHILD | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME, 90, 50, 144, 110, "Info");
    t.add("static", -1, "Version 3.01", 0, 7, 144, 8, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER);
    t.add("button", 122, "OK", 53, 85, 32, 14, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON);
    return t;
}();

const win16::DialogTemplate broken =
    win16::DialogTemplate(WS_POPUP, 0, 0, 10, 10).add("nosuchclass", 1, "", 0, 0, 10, 10, WS_CHILD);

struct Seen {
    std::vector<std::pair<HWND, int>> commands;  // form, identifier; the edit's own notifications left out
    HWND initialised = nullptr;
    bool controlsExistedAtInit = false;
};
Seen seen;

BOOL CALLBACK formProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        seen.initialised = hDlg;
        seen.controlsExistedAtInit = GetDlgItem(hDlg, 121) || GetDlgItem(hDlg, 122);
        return TRUE;
    }
    if (msg == WM_COMMAND && wParam == 121) {
        if (HIWORD(lParam) == EN_CHANGE) SendMessage(hDlg, DM_SETDEFID, 214, 0);
        return TRUE;
    }
    if (msg == WM_COMMAND) {
        seen.commands.push_back({hDlg, static_cast<int>(wParam)});
        return TRUE;
    }
    return FALSE;
}

class Forms : public ::testing::Test {
protected:
    void SetUp() override {
        seen = Seen{};
        main = win16test::createWindow("FormOwner", nullptr, LTGRAY_BRUSH, nullptr, WS_OVERLAPPEDWINDOW, 30, 20, 640, 480);
        win16::pumpMessages();
    }
    HWND open(const win16::DialogTemplate& t) { return CreateDialogIndirect(win16::testInstance(), t.get(), main, formProc); }
    void pump(HWND dBox) { win16::pumpMessages(&dBox); }
    std::vector<int> commandsOf(HWND form) {
        std::vector<int> ids;
        for (auto& [f, id] : seen.commands)
            if (f == form) ids.push_back(id);
        return ids;
    }
    HWND main = nullptr;
};

TEST_F(Forms, TemplateUnitsBecomeTwoPixelsFromTheOwnersClientArea) {
    HWND form = open(bar);
    ASSERT_TRUE(form);
    EXPECT_EQ(seen.initialised, form) << "WM_INITDIALOG arrives before CreateDialogIndirect returns";
    EXPECT_TRUE(seen.controlsExistedAtInit);
    QPoint client = win16::widgetOf(main)->mapToGlobal(QPoint(0, 0));
    RECT r;
    GetWindowRect(form, &r);
    EXPECT_EQ(r.left, client.x() + 200);
    EXPECT_EQ(r.top, client.y() + 254);
    EXPECT_EQ(r.right - r.left, 196);
    EXPECT_EQ(r.bottom - r.top, 30);
    EXPECT_TRUE(win16::isTopLevel(form)) << "a pop-up form, not clipped to its owner";
    EXPECT_EQ(win16::ownerOf(form), main);
    EXPECT_EQ(win16::outerWidgetOf(GetDlgItem(form, 214))->geometry(), QRect(120, 0, 76, 30));
    EXPECT_TRUE(IsWindowVisible(form));
}

TEST_F(Forms, CreationFailsWithNullAndLeavesNoWindow) {
    EXPECT_EQ(CreateDialogIndirect(win16::testInstance(), broken.get(), main, formProc), nullptr);
    EXPECT_EQ(CreateDialogIndirect(win16::testInstance(), nullptr, main, formProc), nullptr);
}

TEST_F(Forms, EnterSendsTheDefaultButtonAfterDmSetDefId) {
    HWND form = open(bar);
    HWND edit = GetDlgItem(form, 121);
    win16::pressKey(edit, VK_RETURN);
    pump(form);
    EXPECT_EQ(commandsOf(form), (std::vector<int>{IDOK})) << "no default button yet: Enter means IDOK";
    seen.commands.clear();
    win16::typeText(edit, "d");
    pump(form);
    win16::pressKey(edit, VK_RETURN);
    pump(form);
    std::vector<int> ids = commandsOf(form);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids, (std::vector<int>{214})) << "the edit's EN_CHANGE made Search the default";
}

TEST_F(Forms, EscapeSendsCancelAndTabMovesAmongTabStops) {
    HWND form = open(bar);
    HWND edit = GetDlgItem(form, 121), search = GetDlgItem(form, 214);
    SetFocus(edit);
    win16::pressKey(edit, VK_ESCAPE);
    pump(form);
    EXPECT_EQ(commandsOf(form), (std::vector<int>{IDCANCEL}));
    win16::pressKey(edit, VK_TAB);
    pump(form);
    EXPECT_EQ(GetFocus(), search);
    win16::pressKey(search, VK_TAB);
    pump(form);
    EXPECT_EQ(GetFocus(), edit) << "the static is no tab stop; Tab wraps";
    win16::pressKey(edit, VK_TAB, true);
    pump(form);
    EXPECT_EQ(GetFocus(), search) << "Shift+Tab goes back";
    seen.commands.clear();
    win16::pressKey(search, VK_RETURN);
    pump(form);
    EXPECT_EQ(commandsOf(form), (std::vector<int>{214})) << "Enter on a focused button presses it";
}

TEST_F(Forms, KeyboardHandlingBelongsToTheGivenFormAlone) {
    HWND barForm = open(bar);
    HWND infoForm = open(info);
    EXPECT_EQ(seen.initialised, infoForm);
    HWND edit = GetDlgItem(barForm, 121);
    SetFocus(edit);
    win16::pressKey(edit, VK_RETURN);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(IsDialogMessage(infoForm, &msg)) << "a message for another form is not taken";
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    pump(infoForm);
    EXPECT_TRUE(commandsOf(barForm).empty()) << "without IsDialogMessage, Enter does nothing";
    win16::pressKey(edit, VK_TAB);
    pump(infoForm);
    EXPECT_EQ(GetFocus(), edit) << "nor does Tab";
    win16::typeText(edit, "x");
    pump(infoForm);
    char text[8];
    GetDlgItemText(barForm, 121, text, sizeof text);
    EXPECT_STREQ(text, "X") << "typing still works";
    win16::pressKey(GetDlgItem(infoForm, 122), VK_RETURN);
    pump(infoForm);
    EXPECT_EQ(commandsOf(infoForm), (std::vector<int>{122})) << "the info form's OK is its default button";
}

TEST_F(Forms, GetDlgItemTextCountsTheTerminator) {
    HWND form = open(bar);
    SetDlgItemText(form, 121, "DL1ABCDEFGHIJ");
    struct Case {
        int count;
        const char* expected;
    };
    for (Case c : {Case{11, "DL1ABCDEFG"}, Case{1, ""}, Case{14, "DL1ABCDEFGHIJ"}, Case{64, "DL1ABCDEFGHIJ"}}) {
        char buffer[80];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        int n = GetDlgItemText(form, 121, buffer, c.count);
        EXPECT_STREQ(buffer, c.expected) << "count " << c.count;
        EXPECT_EQ(n, static_cast<int>(strlen(c.expected)));
        EXPECT_EQ(buffer[c.count], '#') << "nothing written past the count";
    }
    EXPECT_EQ(GetDlgItem(form, 999), nullptr);
}

}  // namespace
