// forms.h: making the four forms from their templates, and the handles of the forms and of
// the templates they hold.
#pragma once

#include <windows.h>

// What every form is made with; the start-up sets both before the first form is made.
extern HINSTANCE hInst;         // the program instance: its templates, and the main window's buttons
extern FARPROC lpModelessProc;  // the procedure instance of CALLDLGPROC, handed to every form

// The forms and their templates (0 while none is held).
extern HWND sDlg;                // the search bar
extern HWND lDlg;                // the list form; its control 215 is the list box
extern HWND iDlg;                // the info form
extern HGLOBAL sdlgr, edlgr, ldlgr, idlgr;
extern HWND dBox;                // the form made last: the edit form when it prefills, the target of 214's fallback

void InitSuchDlg(HWND owner);  // the search bar, template 1
void InitEditDlg(HWND owner);  // the edit form, template 2
void InitListDlg(HWND owner);  // the list form, template 3, whose list box then takes leseList's lines
void InitInfoDlg(HWND owner);  // the info form, template 5
// The keyboard back to the search bar's field, after a form closed or the list form was made anew.
void ZurueckZurSuche(void);
