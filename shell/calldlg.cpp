// CALLDLGPROC: the one procedure behind the search bar, the list form, the edit form and the
// info form. It tells them apart by the identifiers of their controls alone.
#include <cstring>

#include "resources/resource.h"
#include "shell/call.h"

// Gives a form's template back and closes the form.
static void CloseForm(HWND form, HGLOBAL* template_handle) {
    GlobalUnlock(*template_handle);
    FreeResource(*template_handle);
    *template_handle = 0;
    DestroyWindow(form);
    ZurueckZurSuche();
}

constexpr int kSuchCount = 11;  // the count the search bar is read with: at most 10 characters

// Each field takes no more characters than its part of the record keeps, and the search bar no
// more than a search text holds, so that what the user sees is what is stored and searched.
static void FelderBegrenzen(HWND form) {
    SendDlgItemMessage(form, IDC_SEARCHTEXT, EM_LIMITTEXT, kSuchCount - 1, 0);
    for (int field = 0; field < dbxfile::kFieldCount; ++field)
        SendDlgItemMessage(form, IDC_CALL + field, EM_LIMITTEXT, dbxfile::kFields[field].formCount - 1, 0);
}

// Search: the text of the search bar becomes the search text; a miss falls back to the list
// line taken last.
static void Suchen(HWND form) {
    GetDlgItemText(form, IDC_SEARCHTEXT, suchtext, kSuchCount);
    if (readDbx() == 2) RecordText();
    else SendMessage(dBox, WM_COMMAND, IDC_LIST, 0);
}

// A notification from the list box: show the station of the selected line, or blank boxes.
static void ListeGewaehlt(void) {
    if (!DlgDirSelect(lDlg, str, IDC_LIST)) {
        size_t n = 0;
        while (n < 11 && str[n] != '\0' && str[n] != ' ') ++n;
        std::memcpy(suchtext, str, n);
        suchtext[n] = '\0';
        if (suchtext[0] != '\0') {
            ClearRecord();
            if (del_yesno == 0) readDbx();
            RecordText();
        }
    }
    del_yesno = 0;
}

// OK of the edit form: read the fields into the current record and store it.
static void Speichern(HWND form) {
    GetDlgItemText(form, IDC_CALL, calldbx.call, dbxfile::kFields[0].formCount);
    if (calldbx.call[0] == '\0') {
        MessageBox(form, "Please enter et least the callsign", "-- ERROR --", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The other twelve fields, each read with its count from its control, in the record's order.
    for (int field = 1; field < dbxfile::kFieldCount; ++field) {
        const dbxfile::Field& f = dbxfile::kFields[field];
        GetDlgItemText(form, IDC_CALL + field, reinterpret_cast<char*>(&calldbx) + f.offset, f.formCount);
    }
    // A save that failed has said so; the form stays open with what was typed, to try again.
    if (!(eintrag ? editDbx() : writeDbx())) return;
    CloseForm(form, &edlgr);
    DestroyWindow(lDlg);
    InitListDlg(hWndMain);
    leseList();
    ZurueckZurSuche();
}

BOOL CALLBACK CALLDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            dBox = hDlg;
            FelderBegrenzen(hDlg);
            if (GetDlgItem(hDlg, IDC_CALL)) {  // the edit form, prefilled with the station of the search text
                hWndEintrag = hDlg;
                eintrag = static_cast<int16_t>(sucheEintrag());
            }
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {  // the identifier; Win32 puts the notification above it
                // Search becomes the default of the search bar itself: told to dBox, a field's
                // focus leaving for a newer form would make Enter there search.
                case IDC_SEARCHTEXT: SendMessage(hDlg, DM_SETDEFID, IDC_SEARCH, 0); break;
                case IDC_SEARCH: Suchen(hDlg); break;
                case IDC_LIST: ListeGewaehlt(); break;
                case IDC_EDITOK: Speichern(hDlg); break;
                case IDC_EDITCANCEL: CloseForm(hDlg, &edlgr); break;
                case IDC_INFOOK: CloseForm(hDlg, &idlgr); break;
                default: break;
            }
            return TRUE;
        default: return FALSE;
    }
}
