// The message queue and loop.
#include <gtest/gtest.h>

#include <QTimer>

#include <ctime>

#include "testing.h"
#include "win16_fixture.h"

namespace {

using win16test::Recorder;

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST(MessageQueue, GetMessageWaitsWithoutSpinning) {
    HWND hwnd = win16test::createWindow("Waiter");
    win16::pumpMessages();
    QTimer::singleShot(400, [hwnd] { PostMessage(hwnd, WM_USER + 7, 3, 4); });
    double cpu = processSeconds(), wall = wallSeconds();
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    cpu = processSeconds() - cpu;
    wall = wallSeconds() - wall;
    EXPECT_EQ(msg.message, WM_USER + 7);
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(msg.lParam, 4);
    EXPECT_GE(wall, 0.3);
    EXPECT_LT(cpu, wall / 4) << "GetMessage used the processor while it waited";
}

TEST(MessageQueue, PostQuitMessageEndsTheLoopWithItsCode) {
    HWND hwnd = win16test::createWindow("Quitter");
    PostMessage(hwnd, WM_USER, 0, 0);
    PostQuitMessage(42);
    MSG msg;
    int posted = 0;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        if (msg.message == WM_USER) ++posted;
        DispatchMessage(&msg);
    }
    EXPECT_EQ(posted, 1) << "messages posted before the quit message come first";
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 42u);
}

TEST(MessageQueue, PaintComesOnlyWhenTheQueueIsEmpty) {
    Recorder rec;
    HWND hwnd = win16test::createWindow("Painter", &rec);
    win16::pumpMessages();
    rec.clear();
    InvalidateRect(hwnd, nullptr, TRUE);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    MSG msg;
    std::vector<UINT> order;
    for (int i = 0; i < 3 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        order.push_back(msg.message);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_PAINT}));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "painting validated the window";
}

// The loop of a program that keeps painting while it is busy: only WM_PAINT is taken, for
// every window with an invalid area; the keys and the posted message wait, in their order, and
// a look without PM_REMOVE leaves the first of them where it is.
TEST(MessageQueue, PeekMessageForPaintAloneLeavesInputQueued) {
    Recorder rec;
    HWND hwnd = win16test::createWindow("BusyPainter", &rec);
    HWND edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 100, 24, hwnd,
                             reinterpret_cast<HMENU>(5), win16::testInstance(), nullptr);
    win16::pumpMessages();
    rec.clear();
    win16::typeText(edit, "ab");
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) << "nothing to paint";
    InvalidateRect(hwnd, nullptr, TRUE);
    EXPECT_TRUE(GetUpdateRect(hwnd, nullptr, FALSE));
    std::vector<UINT> taken;
    for (int i = 0; i < 5 && PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
        taken.push_back(msg.message);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(taken, (std::vector<UINT>{WM_PAINT})) << "BeginPaint validated the window";
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
    char text[16];
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "") << "the keys did not reach the edit";
    EXPECT_FALSE(rec.saw(WM_USER + 1));

    for (int look = 0; look < 2; ++look) {
        ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, WM_KEYDOWN) << "the first key still first, look " << look;
        EXPECT_EQ(msg.hwnd, edit);
    }
    win16::pumpMessages();
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "ab") << "each key once, after the wait";
    EXPECT_EQ(rec.count(WM_USER + 1), 1);
}

TEST(MessageQueue, SendMessageCallsTheProcedureAtOnce) {
    Recorder rec;
    HWND hwnd = win16test::createWindow("Sender", &rec);
    rec.clear();
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 5, 1, 2), 0x1234);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], WM_USER + 5);
}

TEST(MessageQueue, DefWindowProcDestroysOnClose) {
    Recorder rec;
    HWND hwnd = win16test::createWindow("Closer", &rec);
    SendMessage(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(rec.saw(WM_DESTROY));
}

TEST(MessageQueue, ClassBrushErasesTheBackground) {
    HWND hwnd = win16test::createWindow("Eraser", nullptr, LTGRAY_BRUSH);
    HDC dc = GetDC(hwnd);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Rectangle(dc, 0, 0, 200, 100);
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(win16::clientImage(hwnd).at(50, 50), 0x000000u);
    InvalidateRect(hwnd, nullptr, TRUE);
    win16::pumpMessages();
    EXPECT_EQ(win16::clientImage(hwnd).at(50, 50), 0xC0C0C0u) << "WM_PAINT erased with the class brush";
}

TEST(MessageQueue, GetUpdateRectTellsTheInvalidAreaAndErasesItWhenAsked) {
    HWND hwnd = win16test::createWindow("Asker", nullptr, LTGRAY_BRUSH);
    win16::pumpMessages();
    HDC dc = GetDC(hwnd);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Rectangle(dc, 0, 0, 200, 100);
    ReleaseDC(hwnd, dc);
    RECT area{1, 1, 1, 1};
    EXPECT_FALSE(GetUpdateRect(hwnd, &area, TRUE));
    EXPECT_EQ(area.right - area.left, 0) << "empty without an invalid area";
    EXPECT_EQ(win16::clientImage(hwnd).at(50, 50), 0x000000u) << "and nothing erased";
    const RECT part{40, 30, 90, 70};
    InvalidateRect(hwnd, &part, TRUE);
    ASSERT_TRUE(GetUpdateRect(hwnd, &area, TRUE));
    EXPECT_EQ(area.left, 40);
    EXPECT_EQ(area.top, 30);
    EXPECT_EQ(area.right, 90);
    EXPECT_EQ(area.bottom, 70);
    EXPECT_EQ(win16::clientImage(hwnd).at(50, 50), 0xC0C0C0u) << "erased at once";
    EXPECT_EQ(win16::clientImage(hwnd).at(20, 20), 0x000000u) << "inside the invalid area alone";
    EXPECT_TRUE(GetUpdateRect(hwnd, nullptr, FALSE)) << "still to be painted";
}

TEST(MessageQueue, KeyboardInputIsPostedBeforeTheControlSeesIt) {
    HWND hwnd = win16test::createWindow("Typist");
    HWND edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 100, 24, hwnd,
                             reinterpret_cast<HMENU>(5), win16::testInstance(), nullptr);
    win16::typeText(edit, "ab");
    char text[16];
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "") << "the keys wait in the queue";
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_EQ(msg.hwnd, edit);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('A'));
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CHAR) << "TranslateMessage puts the character next";
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('a'));
    DispatchMessage(&msg);
    win16::pumpMessages();
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "ab");
}

}  // namespace
