// The main module: the shell's variables, start-up, the main window's procedure and the
// message loop.
#include "shell/call.h"

#include <cstdio>

#include "resources/resource.h"

char apl_name[30];
HWND hWndMain;
RECT wrect;

int16_t eintrag;
int16_t del_yesno;
char str[65];

BOOL InitProg(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int showmodus) {
    if (!hPrevInstance) {
        if (!InitFirst(hInstance)) return FALSE;
    } else {
        InitNext(hPrevInstance);
    }
    return InitEvery(hInstance, showmodus);
}

BOOL InitFirst(HINSTANCE hInstance) {
    LoadString(hInstance, IDS_TITLE, apl_name, sizeof apl_name);
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = CALLWNDPROC;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIcon(hInstance, apl_name);
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    wc.lpszMenuName = "CallMenu";
    wc.lpszClassName = apl_name;
    return RegisterClass(&wc);
}

void InitNext(HINSTANCE hPrevInstance) { GetInstanceData(hPrevInstance, reinterpret_cast<BYTE*>(apl_name), sizeof apl_name); }

BOOL InitEvery(HINSTANCE hInstance, int showmodus) {
    hInst = hInstance;
    hWndMain = CreateWindow(apl_name, apl_name, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0, hInstance, 0);
    if (!hWndMain) return FALSE;
    hdcmain = GetDC(hWndMain);
    ShowWindow(hWndMain, showmodus);
    UpdateWindow(hWndMain);
    lpModelessProc = MakeProcInstance((FARPROC)CALLDLGPROC, hInst);
    InitListDlg(hWndMain);
    InitSuchDlg(hWndMain);
    InitWarten();
    leseList();
    return TRUE;
}

// Keyboard messages go to the window with the focus: each form takes its own Tab, Enter and
// Escape, whichever form was made last. The main window and its buttons are no form.
BOOL OfferToForm(MSG* msg) {
    HWND form = msg->hwnd;
    while (form && GetParent(form) && GetParent(form) != hWndMain) form = GetParent(form);
    if (!form || form == hWndMain || !GetParent(form) || IsChild(hWndMain, form)) return FALSE;
    return IsDialogMessage(form, msg);
}

int MessageLoop(void) {
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (OfferToForm(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    ReleaseDC(hWndMain, hdcmain);
    hdcmain = 0;
    FreeCard();
    std::fflush(nullptr);  // the directory's files are closed by each operation already
    return 0;
}

// The forms follow the main window: the same place relative to it, narrower and lower only
// when the window is too small for them.
static void FormenNachfuehren(HWND hWnd) {
    GetWindowRect(hWnd, &wrect);
    int L = wrect.left, T = wrect.top, R = wrect.right, B = wrect.bottom;
    MoveWindow(sDlg, L + 205, T + 296, L + 398 < R ? 195 : R - L - 208, T + 346 < B ? 30 : B - T - 321, TRUE);
    MoveWindow(lDlg, L + 34, T + 333, L + 604 < R ? 570 : R - L - 39, T + 473 < B ? 132 : B - T - 338, TRUE);
}

static void Knoepfe(HWND hWnd) {
    CreateWindow("button", "Add to list", WS_CHILD | WS_VISIBLE, 410, 254, 100, 30, hWnd, (HMENU)IDC_ADDTOLIST,
                 hInst, 0);
    hWndBild =
        CreateWindow("button", "Picture", WS_CHILD | WS_VISIBLE, 525, 254, 75, 30, hWnd, (HMENU)IDC_PICTURE, hInst, 0);
    ShowWindow(hWndBild, SW_HIDE);
}

LRESULT CALLBACK CALLWNDPROC(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PAINTSTRUCT ps;
    switch (message) {
        case WM_CREATE:
            Knoepfe(hWnd);
            return DefWindowProc(hWnd, message, wParam, lParam);
        case WM_MOVE:
        case WM_SIZE: FormenNachfuehren(hWnd); return 0;
        case WM_PAINT:
            BeginPaint(hWnd, &ps);
            ZeichneBild();
            EndPaint(hWnd, &ps);
            RecordText();
            return 0;
        case WM_CLOSE:
            DestroyWindow(lDlg);
            DestroyWindow(hWnd);
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_COMMAND: RunCommand(LOWORD(wParam)); return 0;  // the identifier alone, as in CALLDLGPROC
        default: return DefWindowProc(hWnd, message, wParam, lParam);
    }
}
