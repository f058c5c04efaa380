// The record card: boxes, labels and the current record's values, at fixed client pixels.
#include "shell/card.h"

#include <cstring>
#include <string_view>

#include "database/dbx.h"

HDC hdcmain;

static HBRUSH cardBrush;  // made on first use, kept until the end
static HPEN cardPen;

struct Box {
    int left, top, right, bottom;
};
static const Box boxes[dbxfile::kFieldCount] = {
    {110, 15, 225, 40},  {300, 15, 600, 40},   {110, 45, 390, 70},   {500, 45, 600, 70},   {110, 75, 600, 100},
    {110, 105, 200, 130}, {250, 105, 600, 130}, {110, 135, 160, 160}, {250, 135, 330, 160}, {390, 135, 600, 160},
    {110, 165, 600, 190}, {110, 195, 600, 220}, {110, 225, 600, 250},
};

// Where each field's label starts, in field order; the labels are the field table's.
static const POINT labels[dbxfile::kFieldCount] = {
    {30, 20},   {230, 20},  {30, 51},   {410, 51},  {30, 80},   {30, 110},  {210, 110},
    {30, 140},  {175, 140}, {355, 140}, {30, 170},  {30, 200},  {30, 230},
};
static const char searchLabel[] = "Look for callsign";  // beside the search bar
static const POINT searchLabelAt = {30, 260};

// Where each field's value starts, in field order.
static const POINT values[dbxfile::kFieldCount] = {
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
    for (int field = 0; field < dbxfile::kFieldCount; ++field) DrawLabel(labels[field].x, labels[field].y, dbxfile::kFields[field].label);
    DrawLabel(searchLabelAt.x, searchLabelAt.y, searchLabel);
}

void RecordText(void) {
    ZeichneRectangle();
    SetTextColor(hdcmain, RGB(255, 0, 0));
    DrawValue(0);
    SetTextColor(hdcmain, RGB(0, 0, 255));
    for (int field = 1; field < dbxfile::kFieldCount; ++field) DrawValue(field);
    SetTextColor(hdcmain, RGB(0, 0, 0));
}

void FreeCard(void) {
    DeleteObject(cardBrush);
    DeleteObject(cardPen);
    cardBrush = 0;
    cardPen = 0;
}
