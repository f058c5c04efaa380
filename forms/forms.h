// forms.h: making the four forms from their templates, and the procedure behind them.
#pragma once

#include "shell/call.h"

void InitSuchDlg(HWND owner);  // the search bar, template 1
void InitEditDlg(HWND owner);  // the edit form, template 2
void InitListDlg(HWND owner);  // the list form, template 3
void InitInfoDlg(HWND owner);  // the info form, template 5
// The keyboard back to the search bar's field, after a form closed or the list form was made anew.
void ZurueckZurSuche(void);
BOOL CALLBACK CALLDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
