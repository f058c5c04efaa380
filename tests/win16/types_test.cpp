// The widths and values a Windows 3.x program depends on, checked when this file compiles.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>

namespace {

static_assert(sizeof(RECT) == 8 && sizeof(RECT::left) == 2, "RECT holds four 16-bit signed values");
static_assert(static_cast<decltype(RECT::left)>(-1) < 0);
static_assert(sizeof(BOOL) == 2 && sizeof(WORD) == 2 && sizeof(UINT) == 2);
static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(LRESULT) == 4);
static_assert(sizeof(LPARAM) == sizeof(void*), "LPARAM carries pointers");
static_assert(sizeof(WPARAM) == sizeof(void*));
static_assert(sizeof(ffblk::ff_name) == 13);

// Messages and codes as Windows numbers them.
static_assert(WM_USER + 1 == 0x0401 && DM_SETDEFID == WM_USER + 1 && LB_ADDSTRING == WM_USER + 1);
static_assert(WM_CREATE == 0x01 && WM_MOVE == 0x03 && WM_SIZE == 0x05 && WM_PAINT == 0x0F && WM_CLOSE == 0x10);
static_assert(WM_INITDIALOG == 0x110 && WM_COMMAND == 0x111 && WM_KEYDOWN == 0x100 && WM_CHAR == 0x102);
static_assert(IDOK == 1 && IDCANCEL == 2 && IDYES == 6 && IDNO == 7);
static_assert(MB_YESNO == 4 && MB_ICONQUESTION == 0x20 && MB_ICONEXCLAMATION == 0x30 && MB_ICONINFORMATION == 0x40);
static_assert(MB_SYSTEMMODAL == 0x1000);
static_assert(SW_HIDE == 0 && SW_SHOWNORMAL == 1 && SW_SHOW == 5);
static_assert(CS_VREDRAW == 1 && CS_HREDRAW == 2 && LTGRAY_BRUSH == 1 && TRANSPARENT == 1 && PS_SOLID == 0);
static_assert(LBN_SELCHANGE == 1 && LBN_DBLCLK == 2 && LBN_SETFOCUS == 4 && LBN_KILLFOCUS == 5);
static_assert(EN_CHANGE == 0x300 && BN_CLICKED == 0);

// The style words of the program's form templates and the values beside them.
static_assert((WS_POPUP | WS_CHILD | WS_VISIBLE) == 0xD0000000);
static_assert((WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_UPPERCASE) == 0x50810008);
static_assert((WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON) == 0x50010000);
static_assert((WS_POPUP | WS_VISIBLE | WS_BORDER) == 0x90800000);
static_assert((WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT) == 0x50A00003);
static_assert((WS_POPUP | WS_CHILD | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME) == 0xD0C00080);
static_assert((WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER) == 0x50020001);
static_assert((WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON) == 0x50030001);
static_assert(WS_OVERLAPPEDWINDOW == 0x00CF0000);

TEST(Types, HandlesFitTheLowWordOfAParameter) {
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xFFFF));
    LPARAM packed = MAKELPARAM(reinterpret_cast<uintptr_t>(h), EN_CHANGE);
    EXPECT_EQ(LOWORD(packed), 0xFFFF);
    EXPECT_EQ(HIWORD(packed), EN_CHANGE);
    EXPECT_EQ(RGB(8, 0, 128), 0x00800008u);
    EXPECT_TRUE(IS_INTRESOURCE(MAKEINTRESOURCE(5)));
    EXPECT_FALSE(IS_INTRESOURCE("CALLMENU"));
}

}  // namespace
