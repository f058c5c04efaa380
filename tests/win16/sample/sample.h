// A small program written against the layer the way the real program is: a main window with
// a menu, a card drawn through a kept display context, a modeless form whose Enter key the
// message loop gives to IsDialogMessage, a sorted list form, and message boxes.
#pragma once

#include <windows.h>

#define IDM_GREET 100
#define IDM_EXIT 101
#define IDC_NAME 301
#define IDC_GO 302
#define IDC_LINES 401

#ifndef RC_INVOKED  // the resource script reads the names above, not the declarations

extern HWND hWndSample;   // the main window
extern HWND askDlg;       // the form with the name field and the Go button
extern HWND listDlg;      // the form with the sorted list
extern HWND dBoxSample;   // the form the keyboard belongs to
extern HDC hdcSample;     // kept for the program's life
extern char shown[32];    // the name the card shows

int SampleInit(HINSTANCE hInstance, int nCmdShow);
int SampleLoop(void);
void SampleCard(void);
#endif  // RC_INVOKED
