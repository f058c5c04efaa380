// The shim's services on Win32.
#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <string>

#undef WinExec
#undef CreateDialogIndirect

int WINAPI GetInstanceData(HINSTANCE, BYTE*, int) { return 0; }

BOOL WINAPI DlgDirSelect(HWND hDlg, LPSTR lpString, int nIDListBox) {
    return DlgDirSelectExA(hDlg, lpString, 65, nIDListBox);
}

UINT WINAPI ShimWinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
    static constexpr char kStart[] = "start ";
    if (lpCmdLine && _strnicmp(lpCmdLine, kStart, sizeof kStart - 1) == 0) {
        std::string document = lpCmdLine + sizeof kStart - 1;
        document.erase(0, document.find_first_not_of(' '));
        const auto opened = reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, "open", document.c_str(), nullptr, nullptr, static_cast<int>(uCmdShow)));
        return opened > 32 ? static_cast<UINT>(opened) : ERROR_FILE_NOT_FOUND;
    }
    return WinExec(lpCmdLine, uCmdShow);
}

HWND WINAPI ShimCreateDialogIndirect(HINSTANCE hInstance, LPCDLGTEMPLATEA lpTemplate, HWND hWndOwner,
                                     DLGPROC lpDialogFunc) {
    HWND form = CreateDialogIndirectParamA(hInstance, lpTemplate, hWndOwner, lpDialogFunc, 0);
    const DWORD style = lpTemplate ? lpTemplate->style : 0;
    const bool screenPlaced = (style & WS_POPUP) && (style & WS_CHILD) && !(style & DS_ABSALIGN);
    if (form && hWndOwner && screenPlaced) {
        POINT origin{0, 0};
        ClientToScreen(hWndOwner, &origin);
        RECT place;
        GetWindowRect(form, &place);
        SetWindowPos(form, nullptr, place.left + origin.x, place.top + origin.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return form;
}
