// Window text across the boundary between the program's Windows-1252 and Qt's Unicode: what a
// control shows for the bytes it is given, what the program reads back for what the user sees,
// and text drawn by byte count. The code page itself is tested in tests/codepage.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <set>
#include <string>

#include "support/windows1252.h"
#include "testing.h"
#include "win16_fixture.h"

namespace {

class WindowText : public ::testing::Test {
protected:
    void SetUp() override {
        main = win16test::createWindow("TextHost", nullptr, LTGRAY_BRUSH, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480);
        edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 600, 24, main,
                            reinterpret_cast<HMENU>(201), win16::testInstance(), nullptr);
        win16::pumpMessages();
    }
    // What the user sees in the edit control.
    QString shown() { return line()->text(); }
    // Text as the widget may hold it, past the edit control's own rules for what the user
    // types (tested with the controls): how the program reads back any character at all.
    void show(const QString& text) {
        const QValidator* rules = line()->validator();
        line()->setValidator(nullptr);
        line()->setText(text);
        line()->setValidator(rules);
    }
    // The control's text as the program reads it, embedded zero bytes included.
    std::string windowText() {
        char buffer[512];
        const int n = GetWindowText(edit, buffer, sizeof buffer);
        return std::string(buffer, static_cast<size_t>(n));
    }
    QLineEdit* line() { return qobject_cast<QLineEdit*>(win16::widgetOf(edit)); }

    HWND main = nullptr;
    HWND edit = nullptr;
};

TEST_F(WindowText, DecodesTheWindows1252Characters) {
    ASSERT_TRUE(line());
    for (const windows1252::Character& c : windows1252::kCharacters) {
        const std::string byte(1, static_cast<char>(c.byte));
        SetWindowText(edit, byte.c_str());
        EXPECT_EQ(shown(), QString(QChar(c.unicode))) << std::hex << c.byte;
        show(QString(QChar(c.unicode)));
        EXPECT_EQ(windowText(), byte) << std::hex << c.byte;
    }
}

TEST_F(WindowText, EveryByteSurvivesTheRoundTripAndNoTwoBytesShareACharacter) {
    ASSERT_TRUE(line());
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);  // the zero byte ends a window text
    SetWindowText(edit, all.c_str());
    const QString text = shown();
    ASSERT_EQ(text.size(), 255);
    EXPECT_EQ(std::set<QChar>(text.begin(), text.end()).size(), 255u);
    EXPECT_EQ(windowText(), all);
    show(text);
    EXPECT_EQ(windowText(), all) << "the characters shown come back as the same bytes";
}

TEST_F(WindowText, AWindowTextEndsAtTheZeroByte) {
    ASSERT_TRUE(line());
    SetWindowText(edit, "ab\0cd");
    EXPECT_EQ(shown(), QString("ab"));
    SetWindowText(edit, nullptr);
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(WindowText, CharactersWithoutAWindows1252FormBecomeOneQuestionMarkEach) {
    ASSERT_TRUE(line());
    struct Case {
        QString text;
        std::string ansi;
    };
    const Case cases[] = {
        {QString::fromUtf16(u"a€b"), "a\x80" "b"},
        {QString::fromUtf16(u"Āx"), "?x"},                 // U+0100
        {QString::fromUtf16(u"\u0080"), "?"},             // byte 0x80 means €, not this control
        {QString::fromUtf16(u"a\U0001F600b"), "a?b"},      // outside the BMP: a pair, one '?'
        {QString::fromUtf16(u"\U0001F600\U0001F600"), "??"},
        {QString(QChar(0xD800)) + "x", "?x"},              // a lone high surrogate
        {"x" + QString(QChar(0xDC00)), "x?"},              // a lone low surrogate
        {QString::fromUtf16(u"\0z", 2), std::string("\0z", 2)},
    };
    for (const Case& c : cases) {
        show(c.text);
        EXPECT_EQ(windowText(), c.ansi) << c.text.toStdString();
        EXPECT_EQ(GetWindowTextLength(edit), static_cast<int>(c.ansi.size())) << c.text.toStdString();
    }
}

int countColour(const win16::Image& image, int left, int top, int width, int height, uint32_t colour) {
    int n = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) n += image.at(x, y) == colour;
    return n;
}

// TextOut takes a byte count, not a terminated string: a zero byte inside it is no end.
TEST(TextOut, DrawsTheBytesItIsToldToZeroBytesIncluded) {
    HWND hwnd = win16test::createWindow("TextCanvas", nullptr, WHITE_BRUSH, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
    win16::pumpMessages();
    HDC dc = GetDC(hwnd);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 10, 10, "ab\0cd", 5);
    TextOut(dc, 10, 40, "ab", 2);
    TextOut(dc, 10, 70, "ab\0cd", 1);
    TextOut(dc, 10, 100, "a", 1);
    ReleaseDC(hwnd, dc);
    const win16::Image image = win16::clientImage(hwnd);
    const auto red = [&](int top) { return countColour(image, 0, top, 200, 16, 0xFF0000u); };
    EXPECT_GT(red(10), red(40)) << "the bytes after the zero byte are drawn";
    EXPECT_GT(red(70), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(image.at(x, 70 + y), image.at(x, 100 + y)) << "a count of one draws one character at " << x << ", " << y;
}

}  // namespace
