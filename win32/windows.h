// windows.h of the Win32 build: the system's own, and the few services of 16-bit Windows that
// the program calls and Win32 no longer has, in a thin shim (shim.cpp). The program includes it
// as <windows.h>, as it includes the layer's on Linux.
#pragma once

#include_next <windows.h>

// findfirst and findnext, with the same DOS rules as on Linux.
#include "dosfind/dosfind.h"

// Win32 never has an earlier instance (hPrevInstance is 0): copies nothing and returns 0.
int WINAPI GetInstanceData(HINSTANCE hInstance, BYTE* pData, int cbData);

// The selected line of a list box, as DlgDirSelectEx gives it, into a buffer of 65 bytes:
// 0 for an ordinary line, nonzero for a bracketed directory or drive line.
BOOL WINAPI DlgDirSelect(HWND hDlg, LPSTR lpString, int nIDListBox);

// WinExec as 16-bit Windows had it, where "Start FILE" opened a document: the shim hands that to
// the shell's open verb, taking a document named alone from this program's folder when the
// current folder has none (the installed help page lies with the programs). A web page the
// system cannot open is shown in a window of the program's own (helpwindow.h). Any other program is looked up in this program's folder, then in PATH's
// absolute entries, never in the current directory (the user's station files), and handed to
// the system's WinExec by its whole path.
UINT WINAPI ShimWinExec(LPCSTR lpCmdLine, UINT uCmdShow);
#define WinExec ShimWinExec

// CreateDialogIndirect as 16-bit Windows placed its forms: a popup form's place in its template
// counts from the owner's client area, whatever other styles it carries. Win32 counts it from
// the screen when the template also says WS_CHILD, as the program's search bar and list form do.
// The form and its controls are laid out at two pixels a dialog unit, the base units of the
// 8 x 16 system font the templates were made for, whatever the system's own (formscale.h).
// A form made so hears of its controls' focus only when the user moved it (a click, Tab, a
// mnemonic) or when, being made, it gave its first tab stop the focus, as in the layer; Windows
// also tells of focus moved by windows being activated, covered or destroyed.
HWND WINAPI ShimCreateDialogIndirect(HINSTANCE hInstance, LPCDLGTEMPLATEA lpTemplate, HWND hWndOwner,
                                     DLGPROC lpDialogFunc);
#undef CreateDialogIndirect
#define CreateDialogIndirect ShimCreateDialogIndirect

// SendDlgItemMessage finds the control anew at each call, and under Wine that costs a round
// trip to its server (some 30 microseconds): listing a directory sends one a station. The shim
// keeps the control it found last and takes it again while it is still a window, a child of
// that form and of that identifier, which the system answers without the round trip.
LRESULT WINAPI ShimSendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
#undef SendDlgItemMessage
#define SendDlgItemMessage ShimSendDlgItemMessage
