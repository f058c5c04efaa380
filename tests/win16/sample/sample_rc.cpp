// The sample's resource script.
#include <windows.h>

#include "sample.h"

static const MENUITEMTEMPLATE fileMenu[] = {
    {MENU_ITEM, "&Greet", IDM_GREET, nullptr},
    {MENU_SEPARATOR, nullptr, 0, nullptr},
    {MENU_ITEM, "E&xit", IDM_EXIT, nullptr},
    {MENU_END, nullptr, 0, nullptr},
};
static const MENUITEMTEMPLATE sampleMenu[] = {
    {MENU_POPUP, "&File", 0, fileMenu},
    {MENU_END, nullptr, 0, nullptr},
};

static const DLGITEMTEMPLATE askItems[] = {
    //  class     id       text   x   y   cx  cy  style
    {"edit",   IDC_NAME, "",    1,  1, 58, 13, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_UPPERCASE},  // 0x50810008
    {"button", IDC_GO,   "Go", 60,  0, 38, 15, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},            // 0x50010000
};
static const DLGTEMPLATE askForm = {
    WS_POPUP | WS_CHILD | WS_VISIBLE, 20, 60, 98, 15, "", askItems, 2};  // 0xD0000000

static const DLGITEMTEMPLATE listItems[] = {
    {"listbox", IDC_LINES, "", 1, 1, 118, 48,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT},  // 0x50A00003
};
static const DLGTEMPLATE listForm = {WS_POPUP | WS_CHILD | WS_VISIBLE, 20, 80, 120, 50, "", listItems, 1};

static const char* const iconRows[] = {
    "00000000", "0EEEEEE0", "0E0000E0", "0E0CC0E0", "0E0CC0E0", "0E0000E0", "0EEEEEE0", "00000000",
};
static const ICONTEMPLATE sampleIcon = {
    8, 8, {RGB(0, 0, 0), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, RGB(255, 0, 0), 0, RGB(255, 255, 0), 0}, iconRows};

static const RESOURCE sampleResources[] = {
    {RT_MENU, "SAMPLEMENU", sampleMenu},
    {RT_STRING, MAKEINTRESOURCE(1), "Sample"},
    {RT_ICON, "SAMPLE", &sampleIcon},
    {RT_DIALOG, MAKEINTRESOURCE(1), &askForm},
    {RT_DIALOG, MAKEINTRESOURCE(2), &listForm},
};
RESOURCE_SCRIPT(sampleResources);
