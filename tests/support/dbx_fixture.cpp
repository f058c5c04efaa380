#include "support/dbx_fixture.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "resources/resource.h"

namespace dbxtest {

std::string current() { return std::string(reinterpret_cast<const char*>(&calldbx), kRecord); }

void setCurrent(const std::string& record) { std::memcpy(&calldbx, record.data(), kRecord); }

void setSuchtext(std::string_view text) {
    std::memset(suchtext, 0, sizeof suchtext);
    std::memcpy(suchtext, text.data(), std::min(text.size(), sizeof suchtext - 1));
}

Boxes::Boxes(int answerWith) : answer(answerWith) {
    win16::setMessageBoxHandler([this](HWND owner, const std::string& text, const std::string& caption, UINT type) {
        shown.push_back({owner, text, caption, type});
        return answer;
    });
}

Boxes::~Boxes() { win16::setMessageBoxHandler({}); }

std::vector<std::string> Boxes::texts() const {
    std::vector<std::string> all;
    for (const auto& b : shown) all.push_back(b.text);
    return all;
}

namespace {

const win16::DialogTemplate listForm =
    win16::DialogTemplate(WS_POPUP | WS_CHILD | WS_VISIBLE, 15, 144, 285, 66)
        .add("listbox", 215, "", 1, 1, 283, 64, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT);

const win16::DialogTemplate editForm = [] {
    win16::DialogTemplate t(WS_POPUP | WS_VISIBLE | WS_BORDER, 8, 8, 300, 280);
    for (int n = 0; n < 13; ++n) t.add("edit", 201 + n, "", 50, 8 + 20 * n, 150, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP);
    return t;
}();

// BOOL on 16-bit Windows, INT_PTR on Win32.
using DialogResult = std::invoke_result_t<DLGPROC, HWND, UINT, WPARAM, LPARAM>;

DialogResult CALLBACK formProc(HWND h, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) dBox = h;
    return message == WM_INITDIALOG;
}

}  // namespace

void openWindows() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = win16::testInstance();
    wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    wc.lpszClassName = "DbxTestMain";
    RegisterClass(&wc);
    hInst = win16::testInstance();
    hWndMain = CreateWindow("DbxTestMain", "Quintara", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                            nullptr, hInst, nullptr);
    hWndBild = CreateWindow("button", "Picture", WS_CHILD, 525, 254, 75, 30, hWndMain, reinterpret_cast<HMENU>(30),
                            hInst, nullptr);
    freshListForm();
}

void freshListForm() {
    if (lDlg) DestroyWindow(lDlg);
    lDlg = CreateDialogIndirect(hInst, listForm.get(), hWndMain, formProc);
    hWndList = GetDlgItem(lDlg, IDC_LIST);
}

HWND openEditForm() {
    hWndEintrag = CreateDialogIndirect(hInst, editForm.get(), hWndMain, formProc);
    return hWndEintrag;
}

std::vector<std::string> listLines() {
    std::vector<std::string> lines;
    HWND list = GetDlgItem(lDlg, IDC_LIST);
    LRESULT n = SendMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        std::string line(static_cast<size_t>(SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)), '\0');
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        lines.push_back(line);
    }
    return lines;
}

bool pictureButtonShown() { return IsWindowVisible(GetDlgItem(hWndMain, IDC_PICTURE)); }

std::string editField(int id) {
    char text[128];
    GetDlgItemText(dBox, id, text, sizeof text);
    return text;
}

}  // namespace dbxtest
