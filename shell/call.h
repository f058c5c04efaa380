// call.h: the station record and the variables the program's parts share.
#pragma once

#include <windows.h>

#include <cstddef>

#include "dbxfile/record.h"

// One station: thirteen zero-terminated texts, 438 bytes, nothing between them. The bytes after
// a terminator are kept as they are and travel with the record.
typedef struct dbx_elem {
    char call[12];
    char oldcall[35];
    char name[33];
    char geburtstag[11];
    char strasse[65];
    char plz[7];
    char ort[41];
    char dok[5];
    char qth_loc[9];
    char tel[25];
    char e_mail[65];
    char pr_adr[65];
    char notiz[65];
} elem;

static_assert(sizeof(dbx_elem) == dbxfile::kRecordSize);
// Each member where the file work's field table puts it, as large as the table says.
#define FIELD_IS(member, n) \
    static_assert(offsetof(dbx_elem, member) == dbxfile::kFields[n].offset && \
                  sizeof(dbx_elem::member) == dbxfile::kFields[n].capacity)
FIELD_IS(call, 0);
FIELD_IS(oldcall, 1);
FIELD_IS(name, 2);
FIELD_IS(geburtstag, 3);
FIELD_IS(strasse, 4);
FIELD_IS(plz, 5);
FIELD_IS(ort, 6);
FIELD_IS(dok, 7);
FIELD_IS(qth_loc, 8);
FIELD_IS(tel, 9);
FIELD_IS(e_mail, 10);
FIELD_IS(pr_adr, 11);
FIELD_IS(notiz, 12);
#undef FIELD_IS

extern dbx_elem calldbx;  // the current record: the one the card shows; all zero at start
extern char suchtext[12];  // the search text: at most 11 characters
extern LONG recseek;       // the cursor of lookups and deletion
extern int16_t ende;       // set when the deletion has run past the last whole record
extern char bildname[13];  // the current station's picture file, 8.3

extern HINSTANCE hInst;
extern char apl_name[30];        // the title: class name, caption and icon name
extern HWND hWndMain;            // the main window; its control 30 is the Picture button
extern HDC hdcmain;              // the main window's display context, kept for the program's life
extern FARPROC lpModelessProc;   // the procedure instance of CALLDLGPROC, handed to every form
extern RECT wrect;               // the main window's rectangle on the screen
extern HWND hDlg;                // owner of the database messages: never assigned, so they have none

// The forms and their templates (0 while none is held).
extern HWND sDlg;                // the search bar
extern HWND lDlg;                // the list form; its control 215 is the list box
extern HWND iDlg;                // the info form
extern HGLOBAL sdlgr, edlgr, ldlgr, idlgr;
extern HWND dBox;                // the form made last: the edit form when it prefills, the target of 214's fallback
extern int16_t eintrag;          // the edit form was opened on a stored station
extern int16_t del_yesno;        // the last delete question's answer; skips the next list lookup
extern char str[65];             // the list line taken last

// The entry and start-up.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR startprog, int showmodus);
BOOL InitProg(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR startprog, int showmodus);
BOOL InitFirst(HINSTANCE hInstance);
void InitNext(HINSTANCE hPrevInstance);
BOOL InitEvery(HINSTANCE hInstance, int showmodus);
int MessageLoop(void);  // until the quit message; then the orderly end. Returns 0.
// Offers a message to IsDialogMessage of the form that holds the window it is for (the focus,
// for keyboard messages); TRUE when the form took it.
BOOL OfferToForm(MSG* msg);
LRESULT CALLBACK CALLWNDPROC(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void RunCommand(WPARAM id);  // the menu's and the buttons' commands
