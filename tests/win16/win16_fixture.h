// Small windows for the layer's tests: a class whose procedure records what it receives.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing.h"

namespace win16test {

struct Recorder {
    std::vector<UINT> messages;
    std::vector<MSG> details;  // hwnd, message and parameters of each
    bool saw(UINT m) const { return std::find(messages.begin(), messages.end(), m) != messages.end(); }
    int count(UINT m) const { return static_cast<int>(std::count(messages.begin(), messages.end(), m)); }
    void clear() {
        messages.clear();
        details.clear();
    }
};

inline Recorder*& currentRecorder() {
    static Recorder* r = nullptr;
    return r;
}

inline LRESULT CALLBACK recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Recorder* r = currentRecorder()) {
        r->messages.push_back(msg);
        MSG received{};
        received.hwnd = hwnd;
        received.message = msg;
        received.wParam = wParam;
        received.lParam = lParam;
        r->details.push_back(received);
    }
    if (msg == WM_USER + 5) return 0x1234;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Registers a class of that name (once) and makes a shown overlapped window of it.
inline HWND createWindow(const char* className, Recorder* recorder = nullptr, int brush = WHITE_BRUSH,
                         LPCSTR menu = nullptr, DWORD style = WS_OVERLAPPEDWINDOW, int x = 0, int y = 0,
                         int width = 400, int height = 300) {
    currentRecorder() = recorder;
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = recordingProc;
    wc.hInstance = win16::testInstance();
    wc.hbrBackground = (HBRUSH)GetStockObject(brush);
    wc.lpszMenuName = menu;
    wc.lpszClassName = className;
    RegisterClass(&wc);
    HWND hwnd = CreateWindow(className, className, style, x, y, width, height, nullptr, nullptr,
                             win16::testInstance(), nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    return hwnd;
}

}  // namespace win16test
