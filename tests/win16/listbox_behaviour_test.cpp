// What the user does to the program's list, and what the list then shows and tells its form:
// the selection, the line in view, and every notification, in order. One table for the layer's
// list box and for the Windows build's own, each made from a form template as the program's
// list form is. Written against windows.h and testing.h alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing.h"
#include "win16_fixture.h"

namespace {

constexpr int kList = 215;
constexpr int kField = 216;
// Sixty lines, twelve for each of the letters A to E, added out of order: "A00" ... "E59".
constexpr int kLines = 60;

std::string lineNumber(int n) { return std::string(1, static_cast<char>('A' + n / 12)) + (n < 10 ? "0" : "") + std::to_string(n); }

std::vector<int>& heard() {
    static std::vector<int> codes;
    return codes;
}

// Win32 puts a control's notification above its identifier, 16-bit Windows above its handle.
int notificationOf(WPARAM wParam, LPARAM lParam) {
#ifdef _WIN32
    (void)lParam;
    return HIWORD(wParam);
#else
    (void)wParam;
    return HIWORD(lParam);
#endif
}

// The list form's procedure: what its list tells it, nothing more.
BOOL CALLBACK listForm(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == kList) heard().push_back(notificationOf(wParam, lParam));
    return message == WM_INITDIALOG;
}

HWND host() {
    static HWND window = win16test::createWindow("ListBehaviourHost", nullptr, LTGRAY_BRUSH, nullptr,
                                                 WS_OVERLAPPEDWINDOW, 0, 0, 640, 480);
    return window;
}

enum class Input {
    Click,
    Key,
    Character,
    ClickField,
#ifdef _WIN32  // the layer's list box takes these from its widget alone
    Wheel,
    ScrollBar,
#endif
};

struct Case {
    const char* name;
    int selected;    // selected before, by LB_SETCURSEL; -1 for none
    bool focused;    // the list has the keyboard focus before
    Input input;
    int value;       // the line clicked, the key, the character, the wheel's turn, the scroll request
    int after;       // the selection after; with `pages`, that many pages of lines on from it
    int pages;
    std::vector<int> told;
};

const Case kCases[] = {
    {"a click on a line selects it and tells of the focus first", -1, false, Input::Click, 3, 3, 0,
     {LBN_SETFOCUS, LBN_SELCHANGE}},
    {"a click on another line in the focused list", 3, true, Input::Click, 5, 5, 0, {LBN_SELCHANGE}},
    {"a click on the selected line tells again", 5, true, Input::Click, 5, 5, 0, {LBN_SELCHANGE}},
    {"a click elsewhere tells the list lost the focus", 5, true, Input::ClickField, 0, 5, 0, {LBN_KILLFOCUS}},
    {"Down moves one line on", 5, true, Input::Key, VK_DOWN, 6, 0, {LBN_SELCHANGE}},
    {"Down with none selected takes the first", -1, true, Input::Key, VK_DOWN, 0, 0, {LBN_SELCHANGE}},
    {"Down at the last line does nothing", kLines - 1, true, Input::Key, VK_DOWN, kLines - 1, 0, {}},
    {"Up moves one line back", 5, true, Input::Key, VK_UP, 4, 0, {LBN_SELCHANGE}},
    {"Up with none selected takes the first", -1, true, Input::Key, VK_UP, 0, 0, {LBN_SELCHANGE}},
    {"Up at the first line does nothing", 0, true, Input::Key, VK_UP, 0, 0, {}},
    {"Page Down moves a page less one line", 2, true, Input::Key, VK_NEXT, 2, 1, {LBN_SELCHANGE}},
    {"Page Down with none selected", -1, true, Input::Key, VK_NEXT, 0, 1, {LBN_SELCHANGE}},
    {"Page Down stops at the last line", kLines - 3, true, Input::Key, VK_NEXT, kLines - 1, 0, {LBN_SELCHANGE}},
    {"Page Up moves a page less one line back", 40, true, Input::Key, VK_PRIOR, 40, -1, {LBN_SELCHANGE}},
    {"Page Up stops at the first line", 2, true, Input::Key, VK_PRIOR, 0, 0, {LBN_SELCHANGE}},
    {"Home takes the first line", 30, true, Input::Key, VK_HOME, 0, 0, {LBN_SELCHANGE}},
    {"Home at the first line does nothing", 0, true, Input::Key, VK_HOME, 0, 0, {}},
    {"End takes the last line", 30, true, Input::Key, VK_END, kLines - 1, 0, {LBN_SELCHANGE}},
    {"a letter takes the next line beginning with it", 0, true, Input::Character, 'C', 24, 0, {LBN_SELCHANGE}},
    {"in either case", 0, true, Input::Character, 'c', 24, 0, {LBN_SELCHANGE}},
    {"and the one after it next", 24, true, Input::Character, 'C', 25, 0, {LBN_SELCHANGE}},
    {"going round past the end", 50, true, Input::Character, 'b', 12, 0, {LBN_SELCHANGE}},
    {"with none selected from the first line", -1, true, Input::Character, 'A', 0, 0, {LBN_SELCHANGE}},
    {"a letter no line begins with does nothing", 7, true, Input::Character, 'z', 7, 0, {}},
#ifdef _WIN32
    // The wheel and the scroll bar move the lines in view, never the selection, and tell nothing.
    {"the wheel scrolls without selecting", 5, true, Input::Wheel, -WHEEL_DELTA, 5, 0, {}},
    {"the scroll bar scrolls without selecting", 5, true, Input::ScrollBar, SB_PAGEDOWN, 5, 0, {}},
#endif
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ListForm : public ::testing::Test {
protected:
    void SetUp() override {
        win16::DialogTemplate form(WS_POPUP | WS_CHILD | WS_VISIBLE, 15, 144, 285, 90);
        form.add("listbox", kList, "", 1, 1, 283, 64,
                 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT);
        form.add("edit", kField, "", 1, 70, 100, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP);
        form_ = CreateDialogIndirect(win16::testInstance(), form.get(), host(), reinterpret_cast<DLGPROC>(listForm));
        ASSERT_TRUE(form_);
        list_ = GetDlgItem(form_, kList);
        for (int i = 0; i < kLines; ++i) {
            const std::string line = lineNumber((i * 7) % kLines);  // out of order
            SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        }
        pump();
    }
    void TearDown() override {
        DestroyWindow(form_);
        pump();
    }
    void pump() { win16::pumpMessages(&form_); }
    LRESULT selection() const { return SendMessage(list_, LB_GETCURSEL, 0, 0); }
    LRESULT top() const { return SendMessage(list_, LB_GETTOPINDEX, 0, 0); }
    // The lines a page shows: the top line when the last is in view at the bottom.
    int pageLines() {
        SendMessage(list_, LB_SETTOPINDEX, kLines - 1, 0);
        const int page = kLines - static_cast<int>(top());
        SendMessage(list_, LB_SETTOPINDEX, 0, 0);
        return page;
    }
    HWND form_ = nullptr;
    HWND list_ = nullptr;
};

class ListBehaviour : public ListForm, public ::testing::WithParamInterface<Case> {};

TEST_P(ListBehaviour, Table) {
    const Case& c = GetParam();
    const int page = pageLines();
    ASSERT_GT(page, 2);
    if (c.selected >= 0) SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(c.selected), 0);
    SetFocus(c.focused ? list_ : GetDlgItem(form_, kField));
    pump();
    heard().clear();
    const LRESULT topBefore = top();
    switch (c.input) {
        case Input::Click: win16::clickListLine(list_, c.value); break;
        case Input::ClickField: win16::click(GetDlgItem(form_, kField)); break;
        case Input::Key: win16::pressKey(list_, c.value); break;
        case Input::Character: win16::typeText(list_, std::string(1, static_cast<char>(c.value))); break;
#ifdef _WIN32
        case Input::Wheel: SendMessage(list_, WM_MOUSEWHEEL, MAKEWPARAM(0, c.value), 0); break;
        case Input::ScrollBar: SendMessage(list_, WM_VSCROLL, static_cast<WPARAM>(c.value), 0); break;
#endif
    }
    pump();
    const int expected = std::min(kLines - 1, std::max(0, c.after + c.pages * (page - 1)));
    EXPECT_EQ(selection(), expected);
    EXPECT_EQ(heard(), c.told);
    const bool scrolled = c.input != Input::Click && c.input != Input::ClickField && c.input != Input::Key &&
                          c.input != Input::Character;
    if (scrolled) {
        EXPECT_GT(top(), topBefore) << "the lines in view moved on";
    } else {
        EXPECT_LE(top(), expected) << "the selected line is in view";
        EXPECT_GT(top() + page, expected) << "the selected line is in view";
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ListBehaviour, ::testing::ValuesIn(kCases));

}  // namespace

#ifdef _WIN32
// The scroll bar spans every line, a long list's past the 16 bits of a scroll message's position.
TEST_F(ListForm, TheScrollBarSpansEveryLine) {
    const int page = pageLines();
    for (int i = kLines; i < 70000; ++i)
        SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lineNumber(i % kLines).c_str()));
    pump();
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list_, SB_VERT, &info));
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 69999);
    EXPECT_EQ(static_cast<int>(info.nPage), page);
    EXPECT_TRUE(GetWindowLong(list_, GWL_STYLE) & WS_VSCROLL) << "the bar is shown";
    SendMessage(list_, WM_VSCROLL, SB_BOTTOM, 0);
    pump();
    ASSERT_TRUE(GetScrollInfo(list_, SB_VERT, &info));
    EXPECT_EQ(info.nPos, 70000 - page);
    EXPECT_EQ(top(), 70000 - page);

    // The thumb dragged from the top to the middle of the bar and on to its end: the lines there
    // come into view, past the 65,535 of a scroll message's own position.
    SendMessage(list_, WM_VSCROLL, SB_TOP, 0);
    pump();
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof bar;
    const auto dragTo = [&](double part) {  // of the way between the arrows
        ASSERT_TRUE(GetScrollBarInfo(list_, OBJID_VSCROLL, &bar));
        const int x = (bar.rcScrollBar.left + bar.rcScrollBar.right) / 2;
        const int thumb = bar.rcScrollBar.top + (bar.xyThumbTop + bar.xyThumbBottom) / 2;
        const int first = bar.rcScrollBar.top + bar.dxyLineButton, last = bar.rcScrollBar.bottom - bar.dxyLineButton;
        POINT to{x, first + static_cast<int>(part * (last - first))};
        ScreenToClient(list_, &to);
        PostMessage(list_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
        PostMessage(list_, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
        SendMessage(list_, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(x, thumb));
        pump();
    };
    dragTo(0.5);
    EXPECT_GT(top(), 20000) << "about the middle";
    EXPECT_LT(top(), 50000) << "about the middle";
    dragTo(1.0);
    EXPECT_EQ(top(), 70000 - page) << "the end";
    heard().clear();
    EXPECT_EQ(selection(), LB_ERR) << "the thumb selects nothing";
}
#endif
