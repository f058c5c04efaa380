// Windows: creation, the frame and its menu, owned pop-ups, children, moving and sizing.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

#include "testing.h"
#include "win16_fixture.h"

namespace {

using win16test::Recorder;

// TESTMENU: window_test.rc.

LRESULT CALLBACK creatingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        // Children made while the window is being created, as the program's buttons are.
        CreateWindow("button", "Child", WS_CHILD | WS_VISIBLE, 10, 20, 100, 30, hwnd, reinterpret_cast<HMENU>(20),
                     cs->hInstance, nullptr);
    }
    return win16test::recordingProc(hwnd, msg, wParam, lParam);
}

TEST(Windows, CreateSendsWmCreateDuringCreation) {
    Recorder rec;
    win16test::currentRecorder() = &rec;
    WNDCLASS wc{};
    wc.lpfnWndProc = creatingProc;
    wc.hInstance = win16::testInstance();
    wc.lpszClassName = "Creating";
    ASSERT_TRUE(RegisterClass(&wc));
    EXPECT_FALSE(RegisterClass(&wc)) << "a class is registered once";
    HWND hwnd = CreateWindow("creating", "Title", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                             win16::testInstance(), nullptr);
    ASSERT_TRUE(hwnd);
    EXPECT_TRUE(rec.saw(WM_CREATE)) << "class names compare without case";
    HWND child = GetDlgItem(hwnd, 20);
    ASSERT_TRUE(child) << "the child made during WM_CREATE exists";
    EXPECT_EQ(GetParent(child), hwnd);
    char title[16];
    EXPECT_EQ(GetWindowText(hwnd, title, sizeof title), 5);
    EXPECT_STREQ(title, "Title");
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_FALSE(rec.saw(WM_SIZE)) << "sizes are reported when the window is first shown";
    ShowWindow(hwnd, SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(rec.saw(WM_SIZE));
    EXPECT_TRUE(rec.saw(WM_MOVE));
    EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(Windows, OverlappedWindowHasTheAskedOuterSizeAndTheMenuAboveTheClientArea) {
    HWND hwnd = win16test::createWindow("Framed", nullptr, WHITE_BRUSH, "TestMenu", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480);
    RECT outer, client;
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(outer.right - outer.left, 640);
    EXPECT_EQ(outer.bottom - outer.top, 480);
    EXPECT_LE(client.right, 640) << "the frame, if any, is inside the outer size";
    EXPECT_GE(client.right, 620);
    EXPECT_LT(client.bottom, 480) << "the menu bar takes its share";
    EXPECT_GT(client.bottom, 400);
    EXPECT_EQ(win16::menuBarTexts(hwnd), (std::vector<std::string>{"&File"}));
    EXPECT_EQ(win16::menuItemTexts(hwnd, 0), (std::vector<std::string>{"&Open", "", "E&xit"}));
    QWidget* client0 = win16::widgetOf(hwnd);
    EXPECT_GT(client0->mapTo(win16::outerWidgetOf(hwnd), QPoint(0, 0)).y(), 10) << "client area below the menu";
}

TEST(Windows, MenuItemsSendTheirIdentifiersAndMnemonicsOpenThem) {
    Recorder rec;
    HWND hwnd = win16test::createWindow("Menued", &rec, WHITE_BRUSH, "TestMenu");
    win16::pumpMessages();
    rec.clear();
    win16::chooseMenuItem(hwnd, 12);
    win16::pumpMessages();
    ASSERT_TRUE(rec.saw(WM_COMMAND));
    auto it = std::find_if(rec.details.begin(), rec.details.end(), [](const MSG& m) { return m.message == WM_COMMAND; });
    EXPECT_EQ(it->wParam, 12u);

    auto* bar = win16::outerWidgetOf(hwnd)->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    QList<QAction*> popups = bar->actions();
    ASSERT_EQ(popups.size(), 1);
    EXPECT_EQ(QKeySequence::mnemonic(popups[0]->text()), QKeySequence(Qt::ALT | Qt::Key_F));
}

TEST(Windows, PopupsAreOwnedTopLevelWindowsPlacedOnTheScreen) {
    HWND main = win16test::createWindow("Owner", nullptr, WHITE_BRUSH, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 300, 200);
    HWND popup = CreateWindow("Owner", "", WS_POPUP | WS_VISIBLE, 250, 180, 200, 100, main, nullptr,
                              win16::testInstance(), nullptr);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(win16::isTopLevel(popup));
    EXPECT_EQ(win16::ownerOf(popup), main);
    EXPECT_EQ(GetParent(popup), main);
    RECT r;
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.left, 250) << "placed in screen pixels";
    EXPECT_EQ(r.top, 180);
    EXPECT_EQ(r.right, 450) << "reaching past its owner's right edge: not clipped";
    QWidget* outer = win16::outerWidgetOf(popup);
    EXPECT_EQ(outer->parentWidget(), win16::outerWidgetOf(main)) << "stays above its owner";
    DestroyWindow(main);
    EXPECT_FALSE(IsWindow(popup)) << "destroyed with its owner";
}

TEST(Windows, ChildrenSitAtClientPixelsAndShowAndHide) {
    HWND main = win16test::createWindow("Parent");
    HWND button = CreateWindow("button", "Picture", WS_CHILD | WS_VISIBLE, 525, 254, 75, 30, main,
                               reinterpret_cast<HMENU>(30), win16::testInstance(), nullptr);
    QWidget* w = win16::outerWidgetOf(button);
    EXPECT_EQ(w->geometry(), QRect(525, 254, 75, 30));
    EXPECT_EQ(w->parentWidget(), win16::widgetOf(main));
    EXPECT_TRUE(IsWindowVisible(button));
    ShowWindow(button, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(button));
    EXPECT_TRUE(IsChild(main, button));
    DestroyWindow(button);
    EXPECT_FALSE(IsWindow(button));
    EXPECT_TRUE(IsWindow(main));
}

TEST(Windows, MovingAndSizingReportWmMoveAndWmSize) {
    Recorder rec;
    HWND hwnd = win16test::createWindow("Mover", &rec, WHITE_BRUSH, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480);
    win16::pumpMessages();
    rec.clear();
    MoveWindow(hwnd, 100, 50, 640, 480, TRUE);
    EXPECT_EQ(rec.count(WM_MOVE), 1);
    EXPECT_EQ(rec.count(WM_SIZE), 0) << "the size did not change";
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    rec.clear();
    MoveWindow(hwnd, 100, 50, 500, 400, TRUE);
    ASSERT_EQ(rec.count(WM_SIZE), 1);
    auto size = std::find_if(rec.details.begin(), rec.details.end(), [](const MSG& m) { return m.message == WM_SIZE; });
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(LOWORD(size->lParam), client.right) << "WM_SIZE gives the client area's size";
    EXPECT_EQ(HIWORD(size->lParam), client.bottom);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 500);
    EXPECT_EQ(r.bottom - r.top, 400);

    // The user drags the window: the window system moves it, the procedure hears of it.
    rec.clear();
    win16::outerWidgetOf(hwnd)->move(120, 70);
    win16::pumpMessages();
    EXPECT_GE(rec.count(WM_MOVE), 1);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 120);
    rec.clear();
    win16::outerWidgetOf(hwnd)->resize(300, 200);
    win16::pumpMessages();
    EXPECT_GE(rec.count(WM_SIZE), 1);
    EXPECT_TRUE(rec.saw(WM_PAINT)) << "CS_HREDRAW | CS_VREDRAW repaint the whole window";
}

// The hourglass of a busy program, over all its windows, then each window's own cursor again.
TEST(Windows, SetCursorShowsItOverEveryWindowUntilTheArrowGivesEachItsOwn) {
    HWND hwnd = win16test::createWindow("Busy");
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW), wait = LoadCursor(nullptr, IDC_WAIT);
    const HCURSOR cross = LoadCursor(nullptr, IDC_CROSS);
    ASSERT_NE(wait, arrow);
    EXPECT_EQ(LoadCursor(nullptr, IDC_WAIT), wait) << "the same handle each time";
    EXPECT_EQ(GetCursor(), arrow);
    auto shown = [] { return QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::BitmapCursor; };
    EXPECT_EQ(shown(), Qt::BitmapCursor) << "no cursor over the windows but their own";

    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(shown(), Qt::WaitCursor);
    EXPECT_EQ(GetCursor(), wait);
    win16::pumpMessages();
    EXPECT_EQ(shown(), Qt::WaitCursor) << "it stays while the program runs";
    EXPECT_EQ(SetCursor(cross), wait);
    EXPECT_EQ(shown(), Qt::CrossCursor);
    EXPECT_EQ(SetCursor(nullptr), cross);
    EXPECT_EQ(shown(), Qt::BlankCursor) << "0 shows none";
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "each window's own cursor again";
    EXPECT_EQ(GetCursor(), arrow);
    DestroyWindow(hwnd);
}

TEST(Windows, StaleHandlesNameNothing) {
    HWND a = win16test::createWindow("Stale");
    DestroyWindow(a);
    HWND b = CreateWindow("Stale", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, win16::testInstance(), nullptr);
    EXPECT_NE(a, b) << "a destroyed window's handle is not handed out again soon";
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(DestroyWindow(a));
    EXPECT_EQ(SendMessage(a, WM_USER + 5, 0, 0), 0);
}

}  // namespace
