// The program's resource script: the menu, the string table, the icon and the four form
// templates. Places and sizes of the forms are dialog units; each style is written with its
// words and, beside them, its value.
#include <windows.h>

#include <iterator>

#include "resources/resource.h"

// How many items a template's array holds.
#define ITEMS(array) static_cast<WORD>(std::size(array))

// ---- MENU "CallMenu" ----
static const MENUITEMTEMPLATE databaseMenu[] = {
    {MENU_ITEM,      "&Update", IDM_UPDATE, nullptr},
    {MENU_ITEM,      "&Delete", IDM_DELETE, nullptr},
    {MENU_SEPARATOR, nullptr,    0,          nullptr},
    {MENU_ITEM,      "E&xit",   IDM_EXIT,   nullptr},
    {MENU_END,       nullptr,    0, nullptr},
};
// A menu's array is handed on without a count, unlike the items of a dialog, so the MENU_END row
// has to stay last.
static const MENUITEMTEMPLATE helpMenu[] = {
    {MENU_ITEM,      "&Help", IDM_HELP, nullptr},
    {MENU_SEPARATOR, nullptr,  0, nullptr},
    {MENU_ITEM,      "&Info", IDM_INFO, nullptr},
    {MENU_END,       nullptr,  0, nullptr},
};
// The menu bar: a popup row has 0 for its identifier and points to its own items in the last
// column, where a plain item has nullptr. The two arrays it points to therefore have to be defined
// above it.
static const MENUITEMTEMPLATE callMenu[] = {
    {MENU_POPUP, "&Database", 0, databaseMenu},
    {MENU_POPUP, "&Help",     0, helpMenu},
    {MENU_END,   nullptr,     0, nullptr},
};

// ---- ICON "QUINTARA": a station's record card under an antenna mast; 32 x 32, 16 colours ----
static const char* const quintaraIconRows[] = {
    "77777777777777777777777777777777",
    "77777777777779777797777977779777",
    "77777777777797779777777797779777",
    "77777777777797797777977779779777",
    "77777777777797797779097779779777",
    "77777777777797797777077779779777",
    "77777777777797779777077797779777",
    "77777777777779777797007977797777",
    "77777777777777777770007777777777",
    "77777777777777777770707777777777",
    "77777777777777777707770777777777",
    "77777777777777777700000777777777",
    "77777777777777777077777077777777",
    "77777777777777770777777707777777",
    "77444444444444444444444444444477",
    "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
    "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
    "774BBBBBBBBBBBBBB9999999999BB477",
    "774BBCCCCCCCCCBBBFFFFFFFFFFBB477",
    "774BBBBBBBBBBBBBB9999999999BB477",
    "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
    "774BBCCCCCCCCCCCCCCCBBBBBBBBB477",
    "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
    "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
    "774BBCCCCCCCCCCCCBBBBBBBBBBBB477",
    "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
    "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
    "774BBCCCCCCCBBBBBBBBBBBBBBBBB477",
    "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
    "77444444444444444444444444444477",
    "77777777777777777777777777777777",
    "77777777777777777777777777777777"
};
// Each character of a row is a hexadecimal digit that picks one of these sixteen colours, counted
// from 0: '7' is the light grey ground, '4' the dark blue edge of the card and 'B', the twelfth,
// its yellow. Reordering the colours repaints the picture, and the rows must stay 32 of 32
// characters to agree with the size given here.
static const ICONTEMPLATE quintaraIcon = {32, 32, {
    RGB(0, 0, 0),     RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),   RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0), RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),   RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)}, quintaraIconRows};

// ---- DIALOG 1: the search bar ----
//  class      id                text       x    y   cx   cy  style
static const DLGITEMTEMPLATE suchItems[] = {
    {"edit",   IDC_SEARCHTEXT,   "",         1,   1,  58,  13, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_UPPERCASE},  // 0x50810008
    {"button", IDC_SEARCH,       "Search",  60,   0,  38,  15, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},            // 0x50010000
    {"static", IDC_SEARCHSPACER, "",        57,   2,   1,   1, WS_CHILD | WS_VISIBLE | SS_LEFT},                                // 0x50000000
};
// The button ends at 60 + 38 = 98, the width of the form, so a wider field or button needs a wider
// form. Search is a plain push button here: CALLDLGPROC makes it the default with DM_SETDEFID when
// the field sends a notification.
static const DLGTEMPLATE suchDialog = {
    WS_POPUP | WS_CHILD | WS_VISIBLE, 100, 127, 98, 15, "", suchItems, ITEMS(suchItems)};  // 0xD0000000

// ---- DIALOG 2: the edit form ----
#define LABEL(id, text, x, y) {"static", id, text, x, y, 70, 8, WS_CHILD | WS_VISIBLE}  /* 0x50000000 */
// A field is 12 units high and a label 8, so a field's y is 2 less than its label's to centre them
// on one line: 8 beside 10. No length is set here; FelderBegrenzen sets it from dbxfile::kFields
// when the form starts.
#define FIELD(id, x, y, cx)   {"edit", id, "", x, y, cx, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP}  /* 0x50810000 */
// As FIELD, but ES_UPPERCASE turns letters into capitals while they are typed. The search bar's
// field has the same style, so a callsign is typed in the same case in both places.
#define UPPER(id, x, y, cx)   {"edit", id, "", x, y, cx, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_UPPERCASE}  /* 0x50810008 */
// CALLDLGPROC reaches the thirteen fields as IDC_CALL + 0 to 12 and pairs each with the same index
// of dbxfile::kFields, so their identifiers must be consecutive and in the record's order. The
// order of the rows is a separate matter: it decides where Tab goes next, and the labels, lacking
// WS_TABSTOP, are passed over. IDC_CALL must stay out of the other forms, because its presence is
// what makes WM_INITDIALOG look up the entry to edit.
static const DLGITEMTEMPLATE editItems[] = {
    LABEL(IDC_FIRSTLABEL +  0, "CALL",        10,  10),
    LABEL(IDC_FIRSTLABEL +  1, "OLD CALL",   107,  10),
    LABEL(IDC_FIRSTLABEL +  2, "Name",        10,  30),
    LABEL(IDC_FIRSTLABEL +  3, "Born on",    205,  30),
    LABEL(IDC_FIRSTLABEL +  4, "Address",     10,  50),
    LABEL(IDC_FIRSTLABEL +  5, "ZIP",         10,  70),
    LABEL(IDC_FIRSTLABEL +  6, "Town",        88,  70),
    LABEL(IDC_FIRSTLABEL +  7, "DOK",         10,  90),
    LABEL(IDC_FIRSTLABEL +  8, "QTH-loc.",    80,  90),
    LABEL(IDC_FIRSTLABEL +  9, "Tel",        163,  90),
    LABEL(IDC_FIRSTLABEL + 10, "E-Mail",      10, 110),
    LABEL(IDC_FIRSTLABEL + 11, "PR-Address",  10, 130),
    LABEL(IDC_FIRSTLABEL + 12, "Comment",     10, 150),
    UPPER(IDC_CALL,        50,   8,  52),
    UPPER(IDC_OLDCALL,    145,   8, 145),
    FIELD(IDC_NAME,        50,  28, 150),
    FIELD(IDC_GEBURTSTAG, 245,  28,  45),
    FIELD(IDC_STRASSE,     50,  48, 240),
    FIELD(IDC_PLZ,         50,  68,  28),
    FIELD(IDC_ORT,        110,  68, 180),
    UPPER(IDC_DOK,         50,  88,  22),
    FIELD(IDC_QTH_LOC,    115,  88,  35),
    FIELD(IDC_TEL,        185,  88, 105),
    FIELD(IDC_E_MAIL,      50, 108, 240),
    FIELD(IDC_PR_ADR,      50, 128, 240),
    FIELD(IDC_NOTIZ,       50, 148, 240),
    {"button", IDC_EDITOK,     "OK",      75, 180,  50,  14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},  // 0x50010000
    {"button", IDC_EDITCANCEL, "Cancel", 170, 180,  50,  14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},  // 0x50010000
};
// Unlike the other three forms this one lacks WS_CHILD, so it is a popup window of its own, with a
// border. The rightmost fields end at 290 (50 + 240, 110 + 180), which leaves the same 10 units on
// the right as the labels leave on the left.
static const DLGTEMPLATE editDialog = {
    WS_POPUP | WS_VISIBLE | WS_BORDER, 8, 8, 300, 210, "", editItems, ITEMS(editItems)};  // 0x90800000

// ---- DIALOG 3: the list form ----
static const DLGITEMTEMPLATE listItems[] = {
    {"listbox", IDC_LIST,       "", 1, 1, 283, 64,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT},  // 0x50A00003
    {"static",  IDC_LISTSPACER, "", 1, 1,   1,  1, WS_CHILD | WS_VISIBLE},                // 0x50000000
};
// The list box leaves one unit free on each side: 1 + 283 + 1 = 285 across and 1 + 64 + 1 = 66
// down. Its LBS_NOTIFY is what brings a selection to CALLDLGPROC as IDC_LIST; without it a click
// would show no station. Speichern destroys this form after a successful save and makes it again
// from this template.
static const DLGTEMPLATE listDialog = {
    WS_POPUP | WS_CHILD | WS_VISIBLE, 15, 144, 285, 66, "", listItems, ITEMS(listItems)};  // 0xD0000000

// ---- DIALOG 5: the info form ----
#define INFOLINE(text, y) {"static", -1, text, 0, y, 144, 8, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER}  /* 0x50020001 */
// The lines share the identifier -1, as no code has to find them again. Each is 144 units wide,
// the width of the form, so SS_CENTER centres the text on the form itself; change both widths
// together.
static const DLGITEMTEMPLATE infoItems[] = {
    INFOLINE("Quintara",                         7),
    INFOLINE("Amateur-radio station directory", 17),
    INFOLINE("Version 3.01",                    34),
    INFOLINE("Written by the Quintara project", 52),
    INFOLINE("for radio amateurs and clubs",    62),
    INFOLINE("Help: see Help in the menu",      72),
    {"button", IDC_INFOOK, "OK", 53, 85, 32, 14,
     WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},  // 0x50030001
};
// The one form with a caption, and so the one with a title to show. DS_MODALFRAME gives it just
// the frame of a modal dialog: InitForm creates it modeless like the others, and the main window
// stays usable while it is open.
static const DLGTEMPLATE infoDialog = {
    WS_POPUP | WS_CHILD | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME, 90, 50, 144, 110, "Quintara",
    infoItems, ITEMS(infoItems)};  // 0xD0C00080

// ---- the resource table ----
static const RESOURCE quintaraResources[] = {
    {RT_MENU,   "CALLMENU",                    callMenu},
    {RT_STRING, MAKEINTRESOURCE(IDS_TITLE),     "Quintara"},
    {RT_ICON,   "QUINTARA",                    &quintaraIcon},
    {RT_DIALOG, MAKEINTRESOURCE(IDD_SEARCHBAR), &suchDialog},
    {RT_DIALOG, MAKEINTRESOURCE(IDD_EDITFORM),  &editDialog},
    {RT_DIALOG, MAKEINTRESOURCE(IDD_LISTFORM),  &listDialog},
    {RT_DIALOG, MAKEINTRESOURCE(IDD_INFOFORM),  &infoDialog},
};
// InitForm asks for a form by RT_DIALOG and its number, so a new form needs a row in this table as
// well as its IDD_ constant, and no two rows may share both type and name. The table holds
// addresses, which stay valid because the templates are static.
RESOURCE_SCRIPT(quintaraResources);
