// The wait for another instance that holds the folder: meanwhile the program keeps its windows
// painted under the hourglass, and what the user types or clicks reaches the forms only once
// the wait is over, in the order it came.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "dbxfile/folderlock.h"
#include "other_instance.h"
#include "program_fixture.h"
#include "resources/resource.h"

namespace {

using namespace dbxtest;
using namespace programtest;

constexpr uint32_t kDamage = 0x00FF00;  // a colour the card never shows

// A click as the window system queues it. The Windows build's seam hands its clicks straight
// to the window, which the program's own input never does.
void clickQueued(HWND button) {
#ifdef _WIN32
    RECT r;
    GetClientRect(button, &r);
    const LPARAM centre = MAKELPARAM(r.right / 2, r.bottom / 2);
    PostMessage(button, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    PostMessage(button, WM_LBUTTONUP, 0, centre);
#else
    win16::click(button);
#endif
}

std::string textOf(HWND window) {
    char text[64] = "";
    GetWindowText(window, text, sizeof text);
    return text;
}

// What the test does and sees on the program's one thread while the save waits: its own watch
// is told after the program's, each tick. On the first tick it paints over the card, makes the
// window invalid and types and clicks; a few ticks later it looks.
struct Seen {
    int ticks = 0;
    bool waitCursorAtFirst = false;
    bool invalidLeft = true;
    int damageLeft = -1;
    int yellow = 0;
    std::string searchText = "?";
    bool formOpen = false;
    bool waitCursorAtLast = false;
    std::string saving;  // the record the save holds as the wait ends
    HCURSOR cursorBefore = nullptr, cursorAfter = nullptr;  // as the wait begins and just after it
    std::atomic<bool> done{false};
};
Seen seen;
dbxfile::WaitWatch program;
HWND editForm;

constexpr int kLookAtTick = 8;

void damageTheCard() {
    HDC dc = GetDC(hWndMain);
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Rectangle(dc, 0, 0, 640, 250);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    ReleaseDC(hWndMain, dc);
    DeleteObject(brush);
    DeleteObject(pen);
    InvalidateRect(hWndMain, nullptr, TRUE);
}

void lookDuringTheWait() {
    if (program.meanwhile) program.meanwhile();
    const int tick = ++seen.ticks;
    HWND field = GetDlgItem(sDlg, IDC_SEARCHTEXT);
    if (tick == 1) {
        seen.waitCursorAtFirst = GetCursor() == LoadCursor(nullptr, IDC_WAIT);
        damageTheCard();
        win16::typeText(field, "DK0XYZ");
        clickQueued(GetDlgItem(sDlg, IDC_SEARCH));
    } else if (tick == kLookAtTick) {
        // Looked at before the image is taken: taking it paints a window that is still invalid.
        seen.invalidLeft = GetUpdateRect(hWndMain, nullptr, FALSE) != FALSE;
        const win16::Image card = win16::clientImage(hWndMain);
        seen.damageLeft = seen.yellow = 0;
        for (int y = 0; y < std::min(250, card.height); ++y)
            for (int x = 0; x < card.width; ++x) {
                seen.damageLeft += card.at(x, y) == kDamage;
                seen.yellow += card.at(x, y) == kYellow;
            }
        seen.searchText = textOf(field);
        seen.formOpen = IsWindow(editForm) != FALSE;
        seen.waitCursorAtLast = GetCursor() == LoadCursor(nullptr, IDC_WAIT);
        seen.done = true;
    }
}

void startOfTheWait() {
    seen.cursorBefore = GetCursor();
    if (program.begins) program.begins();
}

void endOfTheWait() {
    seen.saving = current();
    if (program.ends) program.ends();
    seen.cursorAfter = GetCursor();
}

class Waiting : public Program {};

TEST_F(Waiting, TheProgramPaintsUnderTheHourglassAndTakesInputOnlyAfterTheWait) {
    start({Erika, Hans});
    program = dbxfile::watchWaits({});
    ASSERT_TRUE(program.meanwhile) << "the program watches its waits";
    dbxfile::watchWaits({startOfTheWait, lookDuringTheWait, endOfTheWait});
    SetWindowText(searchField(), "");
    pump();

    OtherInstance other(LOCK_SH);
    ASSERT_TRUE(other.locked());
    editForm = openEdit();
    SetDlgItemText(editForm, IDC_CALL, "DO1NEW");
    // The other instance lets go once the test has looked, and not before a second has passed.
    std::thread watcher([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1500 && !(seen.done && std::chrono::steady_clock::now() - start > std::chrono::seconds(1));
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        other.letGo();
    });
    win16::click(GetDlgItem(editForm, IDC_EDITOK));
    pump();
    watcher.join();

    EXPECT_GE(seen.ticks, kLookAtTick) << "the save waited";
    EXPECT_TRUE(seen.waitCursorAtFirst) << "the hourglass from the start of the wait";
    EXPECT_TRUE(seen.waitCursorAtLast) << "and as long as it lasts";
    EXPECT_FALSE(seen.invalidLeft) << "WM_PAINT came during the wait";
    EXPECT_EQ(seen.damageLeft, 0) << "the card was painted again";
    EXPECT_GT(seen.yellow, 1000) << "with its boxes";
    EXPECT_EQ(seen.searchText, "") << "the keys waited in the queue";
    EXPECT_TRUE(seen.formOpen) << "and the save with them";
    EXPECT_EQ(seen.cursorAfter, seen.cursorBefore) << "the cursor of before, once the wait is over";

    // The save was done first, with the station typed into the form; then the input came, in
    // its order: the callsign typed, then the click on Search that looked it up.
    EXPECT_FALSE(IsWindow(editForm));
    EXPECT_EQ(readFile("quintara.dbx"), Erika + Hans + seen.saving);
    EXPECT_EQ(field(seen.saving, 0), "DO1NEW");
    EXPECT_EQ(textOf(searchField()), "DK0XYZ");
    EXPECT_EQ(current(), Hans);
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
