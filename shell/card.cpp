// The record card: boxes, labels and the current record's values, at fixed client pixels.
#include "shell/card.h"

#include <cstring>
#include <string_view>

#include "shell/call.h"

static HBRUSH cardBrush;  // made on first use, kept until the end
static HPEN cardPen;

struct Box {
    int left, top, right, bottom;
};
static const Box boxes[13] = {
    {110, 15, 225, 40},  {300, 15, 600, 40},   {110, 45, 390, 70},   {500, 45, 600, 70},   {110, 75, 600, 100},
    {110, 105, 200, 130}, {250, 105, 600, 130}, {110, 135, 160, 160}, {250, 135, 330, 160}, {390, 135, 600, 160},
    {110, 165, 600, 190}, {110, 195, 600, 220}, {110, 225, 600, 250},
};

struct Label {
    const char* text;
    int x, y;
};
static const Label labels[14] = {
    {"CALL", 30, 20},      {"OLD CALL", 230, 20}, {"Name", 30, 51},       {"Born on", 410, 51},
    {"Address", 30, 80},   {"ZIP", 30, 110},      {"Town", 210, 110},     {"DOK", 30, 140},
    {"QTH-Loc", 175, 140}, {"Tel", 355, 140},     {"E-Mail", 30, 170},    {"PR-Address", 30, 200},
    {"Comment", 30, 230},  {"Look for callsign", 30, 260},
};

// Where each field's value starts, in field order.
static const POINT values[13] = {
    {120, 20},  {320, 20},  {120, 51},  {510, 51},  {120, 80},  {120, 110}, {260, 110},
    {120, 140}, {260, 140}, {400, 140}, {120, 170}, {120, 200}, {120, 230},
};

static void DrawLabel(int x, int y, const char* text) { TextOut(hdcmain, x, y, text, static_cast<int>(strlen(text))); }

// A value up to its terminator, which never lies beyond the record's end.
static void DrawValue(int field) {
    std::string_view value = dbxfile::textAt(reinterpret_cast<const char*>(&calldbx), dbxfile::kFields[field].offset);
    TextOut(hdcmain, values[field].x, values[field].y, value.data(), static_cast<int>(value.size()));
}

void ZeichneRectangle(void) {
    if (!cardBrush) {
        cardBrush = CreateSolidBrush(RGB(255, 255, 0));
        cardPen = CreatePen(PS_SOLID, 2, RGB(8, 0, 128));
    }
    SelectObject(hdcmain, cardBrush);
    SelectObject(hdcmain, cardPen);
    for (const Box& b : boxes) Rectangle(hdcmain, b.left, b.top, b.right, b.bottom);
}

void ZeichneBild(void) {
    ZeichneRectangle();
    SetBkMode(hdcmain, TRANSPARENT);
    SetTextColor(hdcmain, RGB(0, 0, 0));
    for (const Label& l : labels) DrawLabel(l.x, l.y, l.text);
}

void RecordText(void) {
    ZeichneRectangle();
    SetTextColor(hdcmain, RGB(255, 0, 0));
    DrawValue(0);
    SetTextColor(hdcmain, RGB(0, 0, 255));
    for (int field = 1; field < 13; ++field) DrawValue(field);
    SetTextColor(hdcmain, RGB(0, 0, 0));
}

void FreeCard(void) {
    DeleteObject(cardBrush);
    DeleteObject(cardPen);
    cardBrush = 0;
    cardPen = 0;
}
