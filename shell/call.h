// call.h: the station record and the variables the program's parts share. Each floor declares
// its own: the record and what the operations work on in database/dbx.h, what the forms are
// made with and their handles in forms/forms.h, the card's display context in shell/card.h;
// this header brings them together and declares the shell's.
#pragma once

#include <windows.h>

#include "database/dbx.h"
#include "forms/forms.h"
#include "shell/card.h"

extern char apl_name[30];        // the title: class name, caption and icon name
extern HWND hWndMain;            // the main window; its control 30 is the Picture button
extern RECT wrect;               // the main window's rectangle on the screen

// The form procedure's flags and the list line it took last.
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
// The one procedure behind the search bar, the list form, the edit form and the info form.
BOOL CALLBACK CALLDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
