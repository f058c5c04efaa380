// The forms at two pixels a dialog unit from the start, under Wine (whose dialog base units are
// 7 x 16) as on Windows: each form and control where its template says, doubled, and the search
// bar and the list the size a move of the main window gives them.
#include "tests/shell/program_fixture.h"

namespace {

using namespace programtest;

struct Box {
    int left, top, width, height;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.left << ", " << b.top << ") " << b.width << " x " << b.height;
}

Box clientBox(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    return {0, 0, r.right, r.bottom};
}

// A control's place in its form's client area.
Box controlBox(HWND form, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(form, id), &r);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// A form's outer place counted from the main window's client area.
Box formBox(HWND form) {
    RECT r;
    GetWindowRect(form, &r);
    MapWindowPoints(nullptr, hWndMain, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

struct Expected {
    const char* what;
    int id;
    Box box;  // the template's dialog units, doubled
};

void expectControls(HWND form, const std::vector<Expected>& controls) {
    for (const Expected& c : controls) EXPECT_EQ(controlBox(form, c.id), c.box) << c.what;
}

TEST_F(Program, TheFormsStartAtTwoPixelsADialogUnit) {
    start({Erika});
    EXPECT_EQ(clientBox(sDlg), (Box{0, 0, 196, 30}));
    expectControls(sDlg, {{"search field", IDC_SEARCHTEXT, {2, 2, 116, 26}},
                          {"Search", IDC_SEARCH, {120, 0, 76, 30}}});
    EXPECT_EQ(clientBox(lDlg), (Box{0, 0, 570, 132}));
    expectControls(lDlg, {{"list", IDC_LIST, {2, 2, 566, 128}}});

    HWND edit = openEdit();
    ASSERT_TRUE(IsWindow(edit));
    EXPECT_EQ(clientBox(edit), (Box{0, 0, 600, 420}));
    POINT origin{0, 0};
    ClientToScreen(hWndMain, &origin);
    RECT place;
    GetWindowRect(edit, &place);
    EXPECT_EQ(place.left - origin.x, 16) << "the edit form counts its place from the main window's client area";
    EXPECT_EQ(place.top - origin.y, 16);
    expectControls(edit, {{"CALL", IDC_CALL, {100, 16, 104, 24}},
                          {"Comment", IDC_NOTIZ, {100, 296, 480, 24}},
                          {"OK", IDC_EDITOK, {150, 360, 100, 28}},
                          {"Cancel", IDC_EDITCANCEL, {340, 360, 100, 28}}});

    InitInfoDlg(hWndMain);
    pump();
    ASSERT_TRUE(IsWindow(iDlg));
    EXPECT_EQ(clientBox(iDlg), (Box{0, 0, 288, 220}));
    expectControls(iDlg, {{"OK", IDC_INFOOK, {106, 170, 64, 28}}});
}

// A move of the main window places the search bar and the list by its formulas, which count
// from the window's outer corner: those give the list its template's size, the search bar one
// pixel less than its 98 units, and their places a few pixels from the template's, as the
// frame of the window is thicker or thinner. The controls in them stay as they were.
TEST_F(Program, TheFormsStartAsAMoveOfTheMainWindowLeavesThem) {
    start({Erika});
    EXPECT_EQ(formBox(sDlg), (Box{200, 254, 196, 30})) << "the template's place and size, doubled";
    EXPECT_EQ(formBox(lDlg), (Box{30, 288, 570, 132}));
    const Box field = controlBox(sDlg, IDC_SEARCHTEXT), search = controlBox(sDlg, IDC_SEARCH);
    const Box lines = controlBox(lDlg, IDC_LIST);
    RECT main;
    GetWindowRect(hWndMain, &main);
    MoveWindow(hWndMain, main.left + 24, main.top + 16, main.right - main.left, main.bottom - main.top, TRUE);
    pump();
    const Box bar = formBox(sDlg), list = formBox(lDlg);
    EXPECT_EQ(bar.width, 195);
    EXPECT_EQ(bar.height, 30);
    EXPECT_EQ(list.width, 570);
    EXPECT_EQ(list.height, 132);
    EXPECT_EQ(controlBox(sDlg, IDC_SEARCHTEXT), field);
    EXPECT_EQ(controlBox(sDlg, IDC_SEARCH), search);
    EXPECT_EQ(controlBox(lDlg, IDC_LIST), lines);
}

}  // namespace
