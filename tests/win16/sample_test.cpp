// The sample program driven as a user would: typed text, Enter, clicks and a menu pick, with
// the card's pixels and the message boxes' texts checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sample/sample.h"
#include "testing.h"

namespace {

struct Box {
    std::string text, caption;
    UINT type;
};

class SampleProgram : public ::testing::Test {
protected:
    void SetUp() override {
        win16::setMessageBoxHandler([this](HWND, const std::string& text, const std::string& caption, UINT type) {
            boxes.push_back({text, caption, type});
            return IDOK;
        });
        ASSERT_TRUE(SampleInit(win16::testInstance(), SW_SHOWNORMAL));
        pump();
    }
    void TearDown() override { win16::setMessageBoxHandler({}); }
    void pump() { win16::pumpMessages(&dBoxSample); }
    std::vector<Box> boxes;
};

TEST_F(SampleProgram, EnterInTheFormSearchesAndTheCardShowsTheName) {
    HWND name = GetDlgItem(askDlg, IDC_NAME);
    win16::typeText(name, "dl1abc");
    pump();
    win16::pressKey(name, VK_RETURN);
    pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "You typed DL1ABC");
    EXPECT_EQ(boxes[0].caption, "-- INFO --");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));

    win16::Image card = win16::clientImage(hWndSample);
    int red = 0, yellow = 0;
    for (int y = 17; y < 38; ++y)
        for (int x = 112; x < 223; ++x) {
            red += card.at(x, y) == 0xFF0000u;
            yellow += card.at(x, y) == 0xFFFF00u;
        }
    EXPECT_GT(red, 30) << "the name is drawn in red inside the box";
    EXPECT_GT(yellow, 1000);
    EXPECT_EQ(card.at(110, 16), 0x080080u) << "navy frame";
    EXPECT_EQ(card.at(300, 200), 0xC0C0C0u) << "light grey background";
}

TEST_F(SampleProgram, TheListShowsItsLinesSortedWithoutRegardToCase) {
    HWND list = GetDlgItem(listDlg, IDC_LINES);
    std::vector<std::string> lines;
    for (LRESULT i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
        char line[32];
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
        lines.push_back(line);
    }
#ifdef _WIN32
    // Windows puts a line equal to another but for case where its binary search lands.
    if (lines.size() == 5 && lines[0] == "alpha") std::swap(lines[0], lines[1]);
#endif
    EXPECT_EQ(lines, (std::vector<std::string>{"Alpha", "alpha", "Bravo", "charlie", "delta"}));
}

TEST_F(SampleProgram, TheMenuGreetsAndExitEndsTheLoop) {
    win16::chooseMenuItem(hWndSample, IDM_GREET);
    pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Hello from the menu");
    win16::chooseMenuItem(hWndSample, IDM_EXIT);
    EXPECT_EQ(SampleLoop(), 0);
    EXPECT_FALSE(IsWindow(hWndSample));
    EXPECT_FALSE(IsWindow(askDlg)) << "owned forms go with their owner";
    EXPECT_FALSE(IsWindow(listDlg));
}

TEST_F(SampleProgram, ScreenshotOfTheMainWindow) {
    win16::typeText(GetDlgItem(askDlg, IDC_NAME), "dk0xyz");
    pump();
    win16::click(GetDlgItem(askDlg, IDC_GO));
    pump();
    EXPECT_EQ(boxes.size(), 1u) << "the button works with the mouse too";
    if (const char* dir = std::getenv("WIN16_SCREENSHOTS")) {
        EXPECT_TRUE(win16::saveScreenshot(hWndSample, std::string(dir) + "/sample.png"));
    }
}

}  // namespace
