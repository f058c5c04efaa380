// The program under a real window manager on a virtual display (tests/support/
// under_window_manager.sh): frames and captions come around the windows, and the window
// system answers late, as on a user's desktop.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "program_fixture.h"

namespace {

using namespace dbxtest;
using namespace programtest;

// Processes that keep every processor busy while they live, as a loaded machine is.
class BusyMachine {
public:
    explicit BusyMachine(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spins = 0;
                for (;;) spins = spins + 1;
            }
            if (pid > 0) children_.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (pid_t pid : children_) kill(pid, SIGKILL);
        for (pid_t pid : children_) waitpid(pid, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<pid_t> children_;
};

class UnderWindowManager : public Program {
protected:
    // Lets the window manager and the display answer, taking what they send as it comes.
    void settle(int milliseconds = 300) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Until the main window has its frame from the window manager.
    void waitForFrame() {
        for (int i = 0; i < 200; ++i) {
            settle(20);
            RECT outer;
            GetWindowRect(hWndMain, &outer);
            POINT inside{0, 0};
            ClientToScreen(hWndMain, &inside);
            if (inside.y - outer.top > 20) return;  // a caption and a menu bar above the client area
        }
        FAIL() << "the window manager never framed the main window";
    }
    HWND openEditByButton() {
        win16::click(GetDlgItem(hWndMain, IDC_ADDTOLIST));
        pump();
        return dBox;
    }
    static POINT clientSize(HWND hwnd) {
        RECT r;
        GetClientRect(hwnd, &r);
        return POINT{static_cast<int16_t>(r.right - r.left), static_cast<int16_t>(r.bottom - r.top)};
    }
    static RECT screenRect(HWND hwnd) {
        RECT r;
        GetWindowRect(hwnd, &r);
        return r;
    }
};

// A template's size is the inside of its form, whatever frame and caption the form carries:
// the info form's OK button stands wholly inside it.
TEST_F(UnderWindowManager, EveryFormIsAsLargeInsideAsItsTemplate) {
    start({Erika});
    waitForFrame();
    HWND edit = openEditByButton();
    win16::chooseMenuItem(hWndMain, IDM_INFO);
    settle();
    struct Form {
        const char* name;
        HWND hwnd;
        int width, height;  // the template's units, two pixels each
    };
    for (const Form& f : {Form{"edit form", edit, 300, 210}, Form{"info form", iDlg, 144, 110}}) {
        const POINT inside = clientSize(f.hwnd);
        EXPECT_EQ(inside.x, 2 * f.width) << f.name;
        EXPECT_EQ(inside.y, 2 * f.height) << f.name;
    }
    POINT origin{0, 0};
    ClientToScreen(iDlg, &origin);
    const RECT ok = screenRect(GetDlgItem(iDlg, IDC_INFOOK));
    EXPECT_LE(ok.bottom, origin.y + 220) << "the OK button is not cut off";
    const RECT info = screenRect(iDlg);
    EXPECT_GT(origin.y - info.top, 10) << "the caption stands above the inside, not in it";
}

// A list form made anew stands at its template's place and size, however late the window
// manager's answers come: a frame it reports before it has sized it is no frame.
TEST_F(UnderWindowManager, ARecreatedListFormStandsAtItsPlaceOnABusyMachine) {
    start({Erika, Hans});
    waitForFrame();
    pick("DK0XYZ");  // the station each save rewrites
    BusyMachine busy(std::max(2u, std::thread::hardware_concurrency()));
    for (int round = 0; round < 60; ++round) {
        HWND edit = openEditByButton();
        win16::click(GetDlgItem(edit, IDC_EDITOK));
        settle(120);
        ASSERT_FALSE(IsWindow(edit)) << "round " << round;
        ASSERT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
        // Where the user sees it once the window manager has placed it: a loaded machine may
        // take a while, a form left at the corner never gets there.
        POINT place{};
        RECT list{};
        for (int wait = 0; wait < 60; ++wait) {
            place = POINT{30, 288};  // the template's 15, 144 in pixels from the main window's inside
            ClientToScreen(hWndMain, &place);
            list = screenRect(lDlg);
            if (list.left == place.x && list.top == place.y && list.right - list.left == 570) break;
            settle(50);
        }
        ASSERT_EQ(list.left, place.x) << "round " << round;
        ASSERT_EQ(list.top, place.y) << "round " << round;
        ASSERT_EQ(list.right - list.left, 570) << "round " << round;
        ASSERT_EQ(list.bottom - list.top, 132) << "round " << round;
        ASSERT_EQ(GetFocus(), searchField()) << "round " << round;
    }
    EXPECT_EQ(readFile("quintara.dbx"), Erika + Hans) << "each save rewrote the station in place";
}

}  // namespace
