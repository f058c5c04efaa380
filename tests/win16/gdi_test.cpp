// Drawing: display contexts that draw at any time, pens, brushes and text in the system font.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QWidget>
#include <QWindow>

#include "testing.h"
#include "win16_fixture.h"

namespace {

using win16test::Recorder;

int countColour(const win16::Image& image, QRect area, uint32_t colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += image.at(x, y) == colour;
    return n;
}

TEST(Gdi, AKeptContextDrawsAtAnyTimeAndKeepsItsAttributes) {
    HWND hwnd = win16test::createWindow("Canvas", nullptr, LTGRAY_BRUSH, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480);
    win16::pumpMessages();
    HDC dc = GetDC(hwnd);
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    HPEN navy = CreatePen(PS_SOLID, 2, RGB(8, 0, 128));
    HGDIOBJ oldBrush = SelectObject(dc, yellow);
    EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, navy);
    SetTextColor(dc, RGB(255, 0, 0));
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    // Outside any WM_PAINT: the card is drawn straight away.
    Rectangle(dc, 110, 15, 225, 40);
    TextOut(dc, 120, 20, "DL1ABC", 6);
    win16::Image image = win16::clientImage(hwnd);
    EXPECT_EQ(image.at(110, 15), 0x080080u) << "the pen frames the box";
    EXPECT_EQ(image.at(224, 39), 0x080080u);
    EXPECT_EQ(image.at(225, 40), 0xC0C0C0u) << "right and bottom edges are outside the box";
    EXPECT_EQ(image.at(115, 36), 0xFFFF00u) << "the brush fills it";
    // A frame two pixels wide is centred on the outline: out of the box on the left and top,
    // into it on the right and bottom.
    struct Pixel {
        int x, y;
        uint32_t colour;
    };
    for (const Pixel& p : {Pixel{108, 27, 0xC0C0C0u}, Pixel{109, 27, 0x080080u}, Pixel{110, 27, 0x080080u},
                           Pixel{111, 27, 0xFFFF00u}, Pixel{222, 27, 0xFFFF00u}, Pixel{223, 27, 0x080080u},
                           Pixel{224, 27, 0x080080u}, Pixel{225, 27, 0xC0C0C0u}, Pixel{150, 13, 0xC0C0C0u},
                           Pixel{150, 14, 0x080080u}, Pixel{150, 16, 0xFFFF00u}, Pixel{150, 37, 0xFFFF00u},
                           Pixel{150, 38, 0x080080u}, Pixel{150, 40, 0xC0C0C0u}})
        EXPECT_EQ(image.at(p.x, p.y), p.colour) << p.x << "," << p.y;
    QRect cell(120, 20, 100, 16);
    EXPECT_GT(countColour(image, cell, 0xFF0000u), 40) << "the text in its colour";
    EXPECT_GT(countColour(image, cell, 0xFFFF00u), 200) << "a transparent background leaves the box showing";
    EXPECT_EQ(countColour(image, QRect(120, 36, 100, 3), 0xFF0000u), 0) << "the 16-pixel cell starts at y";

    // The attributes stay until the context is released: a second drawing keeps the colour.
    TextOut(dc, 120, 60, "X", 1);
    EXPECT_GT(countColour(win16::clientImage(hwnd), QRect(120, 60, 16, 16), 0xFF0000u), 5);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(0, 255, 0));
    TextOut(dc, 300, 60, "X", 1);
    EXPECT_GT(countColour(win16::clientImage(hwnd), QRect(300, 60, 8, 16), 0x00FF00u), 20) << "opaque fills the cell";

    // The window shows what was drawn.
    QImage shown = win16::widgetOf(hwnd)->grab().toImage();
    EXPECT_EQ(shown.pixelColor(115, 36), QColor(255, 255, 0));
    ReleaseDC(hwnd, dc);
    EXPECT_TRUE(DeleteObject(yellow));
    EXPECT_TRUE(DeleteObject(navy));
}

TEST(Gdi, TheSystemFontIsBoldSansSerifInSixteenPixelCells) {
    win16test::createWindow("Fonts");
    QFont font = QWidget().font();
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(QFontMetrics(font).height(), 16);
    EXPECT_TRUE(QFontInfo(font).family().startsWith("DejaVu Sans")) << QFontInfo(font).family().toStdString();
}

TEST(Gdi, ResizeAndExposeRepaintThroughWmPaint) {
    Recorder rec;
    HWND hwnd = win16test::createWindow("Repaint", &rec);
    win16::pumpMessages();
    rec.clear();
    win16::outerWidgetOf(hwnd)->resize(500, 350);
    win16::pumpMessages();
    EXPECT_EQ(rec.count(WM_PAINT), 1);
    EXPECT_EQ(rec.count(WM_ERASEBKGND), 1);
    // Part of the window comes back into view.
    rec.clear();
    QWindow* window = win16::outerWidgetOf(hwnd)->windowHandle();
    ASSERT_TRUE(window);
    QExposeEvent expose(QRegion(0, 0, 50, 50));
    QCoreApplication::sendEvent(window, &expose);
    win16::pumpMessages();
    EXPECT_EQ(rec.count(WM_PAINT), 1);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    EXPECT_TRUE(dc);
    EXPECT_EQ(ps.rcPaint.right - ps.rcPaint.left, 0) << "nothing left to paint after WM_PAINT";
    EndPaint(hwnd, &ps);
}

TEST(Gdi, StockObjectsAndBadHandles) {
    EXPECT_TRUE(GetStockObject(LTGRAY_BRUSH));
    EXPECT_TRUE(GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetStockObject(99), nullptr);
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "deleting a stock object is harmless";
    EXPECT_TRUE(GetStockObject(WHITE_BRUSH));
    EXPECT_FALSE(TextOut(nullptr, 0, 0, "x", 1));
    EXPECT_FALSE(Rectangle(nullptr, 0, 0, 1, 1));
}

}  // namespace
