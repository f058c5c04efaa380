// CALLDLGPROC: the one procedure behind the search bar, the list form, the edit form and the
// info form. It tells them apart by the identifiers of their controls alone.
#include <cstring>

#include "database/dbx.h"
#include "forms/forms.h"
#include "resources/resource.h"
#include "shell/card.h"

// The edit form's fields and how many characters each reading takes, terminator included.
struct EditField {
    int control;
    size_t offset;
    int count;
};
static const EditField editFields[] = {
    {IDC_OLDCALL, offsetof(dbx_elem, oldcall), 34},       {IDC_NAME, offsetof(dbx_elem, name), 32},
    {IDC_GEBURTSTAG, offsetof(dbx_elem, geburtstag), 11}, {IDC_STRASSE, offsetof(dbx_elem, strasse), 64},
    {IDC_PLZ, offsetof(dbx_elem, plz), 6},                {IDC_ORT, offsetof(dbx_elem, ort), 40},
    {IDC_DOK, offsetof(dbx_elem, dok), 4},                {IDC_QTH_LOC, offsetof(dbx_elem, qth_loc), 8},
    {IDC_TEL, offsetof(dbx_elem, tel), 24},               {IDC_E_MAIL, offsetof(dbx_elem, e_mail), 64},
    {IDC_PR_ADR, offsetof(dbx_elem, pr_adr), 64},         {IDC_NOTIZ, offsetof(dbx_elem, notiz), 64},
};

// Gives a form's template back and closes the form.
static void CloseForm(HWND form, HGLOBAL* template_handle) {
    GlobalUnlock(*template_handle);
    FreeResource(*template_handle);
    *template_handle = 0;
    DestroyWindow(form);
}

// Search: the text of the search bar becomes the search text; a miss falls back to the list
// line taken last.
static void Suchen(HWND form) {
    GetDlgItemText(form, IDC_SEARCHTEXT, suchtext, 11);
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
    GetDlgItemText(form, IDC_CALL, calldbx.call, 11);
    if (calldbx.call[0] == '\0') {
        MessageBox(form, "Please enter et least the callsign", "-- ERROR --", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    for (const EditField& f : editFields)
        GetDlgItemText(form, f.control, reinterpret_cast<char*>(&calldbx) + f.offset, f.count);
    // A save that failed has said so; the form stays open with what was typed, to try again.
    if (!(eintrag ? editDbx() : writeDbx())) return;
    CloseForm(form, &edlgr);
    DestroyWindow(lDlg);
    InitListDlg(hWndMain);
    leseList();
}

BOOL CALLBACK CALLDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            dBox = hDlg;
            if (GetDlgItem(hDlg, IDC_CALL)) eintrag = static_cast<int16_t>(sucheEintrag());
            return TRUE;
        case WM_COMMAND:
            switch (wParam) {
                case IDC_SEARCHTEXT: SendMessage(dBox, DM_SETDEFID, IDC_SEARCH, 0); break;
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
