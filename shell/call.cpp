// The main module's shared variables. Every one starts zero: an empty current record, no
// search text, no picture, no windows yet.
#include "shell/call.h"

dbx_elem calldbx;
char suchtext[12];
LONG recseek;
int16_t ende;
char bildname[13];

HINSTANCE hInst;
HWND hWndMain;
HWND hDlg;
HWND lDlg;
HWND dBox;
