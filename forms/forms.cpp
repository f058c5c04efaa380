// The four forms, each made from its template and driven by CALLDLGPROC. A template stays
// locked while its form exists.
#include "forms/forms.h"

#include "database/dbx.h"
#include "resources/resource.h"

HINSTANCE hInst;
FARPROC lpModelessProc;

HWND sDlg;
HWND lDlg;
HWND iDlg;
HGLOBAL sdlgr, edlgr, ldlgr, idlgr;
HWND dBox;

// Finds and locks template `number`, makes the form, and gives the template back when that
// fails.
static HWND InitForm(int number, HWND owner, HGLOBAL* template_handle) {
    HRSRC found = FindResource(hInst, MAKEINTRESOURCE(number), RT_DIALOG);
    *template_handle = LoadResource(hInst, found);
    HWND form = CreateDialogIndirect(hInst, (LPCDLGTEMPLATE)LockResource(*template_handle), owner, (DLGPROC)lpModelessProc);
    if (!form) {
        GlobalUnlock(*template_handle);
        FreeResource(*template_handle);
        *template_handle = 0;
    }
    return form;
}

void InitSuchDlg(HWND owner) { sDlg = InitForm(IDD_SEARCHBAR, owner, &sdlgr); }

void InitEditDlg(HWND owner) { InitForm(IDD_EDITFORM, owner, &edlgr); }

void InitListDlg(HWND owner) {
    lDlg = InitForm(IDD_LISTFORM, owner, &ldlgr);
    hWndList = GetDlgItem(lDlg, IDC_LIST);
}

void InitInfoDlg(HWND owner) { iDlg = InitForm(IDD_INFOFORM, owner, &idlgr); }

void ZurueckZurSuche(void) {
    if (HWND field = GetDlgItem(sDlg, IDC_SEARCHTEXT)) SetFocus(field);
}
