#include "sample.h"

#include <cstdio>
#include <cstring>

HWND hWndSample;
HWND askDlg;
HWND listDlg;
HWND dBoxSample;
HDC hdcSample;
char shown[32];

static HINSTANCE hInstSample;
static HBRUSH cardBrush;
static HPEN cardPen;

LRESULT CALLBACK SampleWndProc(HWND, UINT, WPARAM, LPARAM);
BOOL CALLBACK SampleDlgProc(HWND, UINT, WPARAM, LPARAM);

// The card: a yellow box with a navy frame, and the name in red inside it.
void SampleCard(void) {
    if (!cardBrush) {
        cardBrush = CreateSolidBrush(RGB(255, 255, 0));
        cardPen = CreatePen(PS_SOLID, 2, RGB(8, 0, 128));
    }
    SelectObject(hdcSample, cardBrush);
    SelectObject(hdcSample, cardPen);
    Rectangle(hdcSample, 110, 15, 225, 40);
    SetBkMode(hdcSample, TRANSPARENT);
    SetTextColor(hdcSample, RGB(255, 0, 0));
    TextOut(hdcSample, 120, 20, shown, static_cast<int>(strlen(shown)));
    SetTextColor(hdcSample, RGB(0, 0, 0));
    TextOut(hdcSample, 30, 20, "NAME", 4);
}

static HWND openForm(int number) {
    HRSRC found = FindResource(hInstSample, MAKEINTRESOURCE(number), RT_DIALOG);
    HGLOBAL loaded = LoadResource(hInstSample, found);
    return CreateDialogIndirect(hInstSample, (LPCDLGTEMPLATE)LockResource(loaded), hWndSample,
                                (DLGPROC)MakeProcInstance((FARPROC)SampleDlgProc, hInstSample));
}

int SampleInit(HINSTANCE hInstance, int nCmdShow) {
    char title[30];
    hInstSample = hInstance;
    LoadString(hInstance, 1, title, sizeof title);
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SampleWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIcon(hInstance, "sample");
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    wc.lpszMenuName = "SampleMenu";
    wc.lpszClassName = title;
    if (!RegisterClass(&wc)) return FALSE;
    hWndSample = CreateWindow(title, title, WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, hInstance, nullptr);
    hdcSample = GetDC(hWndSample);
    ShowWindow(hWndSample, nCmdShow);
    UpdateWindow(hWndSample);
    listDlg = openForm(2);
    askDlg = openForm(1);
    static const char* const names[] = {"delta", "Alpha", "charlie", "Bravo", "alpha"};
    for (const char* name : names) SendDlgItemMessage(listDlg, IDC_LINES, LB_ADDSTRING, 0, (LPARAM)name);
    return TRUE;
}

int SampleLoop(void) {
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        if (dBoxSample && IsWindow(dBoxSample) && IsDialogMessage(dBoxSample, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    ReleaseDC(hWndSample, hdcSample);
    DeleteObject(cardBrush);
    DeleteObject(cardPen);
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK SampleWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PAINTSTRUCT ps;
    switch (message) {
        case WM_PAINT:
            BeginPaint(hWnd, &ps);
            EndPaint(hWnd, &ps);
            SampleCard();
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDM_GREET) MessageBox(hWnd, "Hello from the menu", "Greeting", MB_OK | MB_ICONINFORMATION);
            if (LOWORD(wParam) == IDM_EXIT) DestroyWindow(hWnd);
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProc(hWnd, message, wParam, lParam);
    }
}

BOOL CALLBACK SampleDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    char text[64];
    switch (message) {
        case WM_INITDIALOG: dBoxSample = hDlg; return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_NAME) SendMessage(dBoxSample, DM_SETDEFID, IDC_GO, 0);
            if (LOWORD(wParam) == IDC_GO) {
                GetDlgItemText(hDlg, IDC_NAME, shown, 11);
                snprintf(text, sizeof text, "You typed %s", shown);
                MessageBox(hWndSample, text, "-- INFO --", MB_OK | MB_ICONINFORMATION);
                SampleCard();
            }
            return TRUE;
        default: return FALSE;
    }
}
