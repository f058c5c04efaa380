// The four forms, each made from its template and driven by CALLDLGPROC. A template stays
// locked while its form exists.
#include "forms/forms.h"

HWND sDlg;
HWND iDlg;
HGLOBAL sdlgr, edlgr, ldlgr, idlgr;
int16_t eintrag;
int16_t del_yesno;
char str[65];

// Finds and locks template `number`, makes the form, and gives the template back when that
// fails.
static HWND InitForm(int number, HWND owner, HGLOBAL* template_handle) {
    HRSRC found = FindResource(hInst, MAKEINTRESOURCE(number), RT_DIALOG);
    *template_handle = LoadResource(hInst, found);
    HWND form = CreateDialogIndirect(hInst, LockResource(*template_handle), owner, (DLGPROC)lpModelessProc);
    if (!form) {
        GlobalUnlock(*template_handle);
        FreeResource(*template_handle);
        *template_handle = 0;
    }
    return form;
}

void InitSuchDlg(HWND owner) { sDlg = InitForm(1, owner, &sdlgr); }

void InitEditDlg(HWND owner) { InitForm(2, owner, &edlgr); }

void InitListDlg(HWND owner) { lDlg = InitForm(3, owner, &ldlgr); }

void InitInfoDlg(HWND owner) { iDlg = InitForm(5, owner, &idlgr); }
