// The shim's services on Win32.
#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formscale.h"
#include "helpwindow.h"
#include "listbox.h"
#include "seams.h"

#undef WinExec
#undef CreateDialogIndirect
#undef SendDlgItemMessage

int WINAPI GetInstanceData(HINSTANCE, BYTE*, int) { return 0; }

BOOL WINAPI DlgDirSelect(HWND hDlg, LPSTR lpString, int nIDListBox) {
    return DlgDirSelectExA(hDlg, lpString, 65, nIDListBox);
}

LRESULT WINAPI ShimSendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    struct Found {
        HWND form;
        int id;
        HWND control;
    };
    static thread_local Found last{};
    const bool same = last.control && last.form == hDlg && last.id == nIDDlgItem && IsWindow(last.control) &&
                      GetParent(last.control) == hDlg && GetDlgCtrlID(last.control) == nIDDlgItem;
    if (!same) last = {hDlg, nIDDlgItem, GetDlgItem(hDlg, nIDDlgItem)};
    return last.control ? SendMessageA(last.control, Msg, wParam, lParam) : 0;
}

namespace {

std::string& programFolderSetting() {
    static std::string folder;
    return folder;
}

std::string ownFolder() {
    if (!programFolderSetting().empty()) return programFolderSetting();
    char exe[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::string folder(exe, length);
    return folder.substr(0, folder.find_last_of("\\/"));
}

bool isAbsolute(const std::string& path) {
    return path.size() > 2 && ((path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
                               (path[0] == '\\' && path[1] == '\\'));
}

// The folders a program is looked up in: this program's own, then PATH's absolute entries. Never
// the current directory, where the user's station files lie (the system's own search would look
// there second), nor a place relative to it.
std::string searchFolders() {
    std::string folders = ownFolder();
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find(';', start);
        if (end == std::string::npos) end = rest.size();
        const std::string entry = rest.substr(start, end - start);
        if (isAbsolute(entry)) folders += ";" + entry;
        start = end + 1;
    }
    return folders;
}

// The first word of a command line (quotes group it) and the rest after it.
std::pair<std::string, std::string> splitProgram(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return {};
    if (line[at] == '"') {
        const std::size_t close = line.find('"', at + 1);
        if (close == std::string::npos) return {line.substr(at + 1), ""};
        return {line.substr(at + 1, close - at - 1), line.substr(close + 1)};
    }
    const std::size_t end = line.find_first_of(" \t", at);
    if (end == std::string::npos) return {line.substr(at), ""};
    return {line.substr(at, end - at), line.substr(end)};
}

// A document named alone is the current folder's; where the current folder has none, the one
// beside the program (the installed help page lies with the programs, not with the directory).
std::string documentPath(const std::string& document) {
    if (document.empty() || document.find_first_of("\\/:") != std::string::npos) return document;
    if (GetFileAttributesA(document.c_str()) != INVALID_FILE_ATTRIBUTES) return document;
    const std::string beside = ownFolder() + "\\" + document;
    return GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES ? beside : document;
}

bool isWebPage(const std::string& document) {
    const std::size_t dot = document.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string extension = document.substr(dot + 1);
    return _stricmp(extension.c_str(), "htm") == 0 || _stricmp(extension.c_str(), "html") == 0;
}

}  // namespace

void ShimSetProgramFolder(const std::string& folder) { programFolderSetting() = folder; }

UINT WINAPI ShimWinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
    static constexpr char kStart[] = "start ";
    if (!lpCmdLine) return ERROR_FILE_NOT_FOUND;
    if (_strnicmp(lpCmdLine, kStart, sizeof kStart - 1) == 0) {
        std::string document = lpCmdLine + sizeof kStart - 1;
        document.erase(0, document.find_first_not_of(' '));
        document = documentPath(document);
        const auto opened = reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, "open", document.c_str(), nullptr, nullptr, static_cast<int>(uCmdShow)));
        if (opened > 32) return static_cast<UINT>(opened);
        // The system cannot open the page: it is shown in a window of the program's own.
        if (isWebPage(document) && ShimShowPage(document)) return 33;
        return ERROR_FILE_NOT_FOUND;
    }
    const auto [program, arguments] = splitProgram(lpCmdLine);
    if (program.empty()) return ERROR_FILE_NOT_FOUND;
    std::string found;
    if (isAbsolute(program)) {
        found = program;
    } else if (program.find_first_of("\\/:") == std::string::npos) {
        char path[MAX_PATH];
        const DWORD length = SearchPathA(searchFolders().c_str(), program.c_str(), ".exe", MAX_PATH, path, nullptr);
        if (length > 0 && length < MAX_PATH) found.assign(path, length);
    }
    // A relative path counts from the user's folder: refused, as a program never lies there.
    if (found.empty()) return ERROR_FILE_NOT_FOUND;
    return WinExec(("\"" + found + "\"" + arguments).c_str(), uCmdShow);
}

namespace {

// The message this thread took from its queue last: the one whose handling is under way when a
// control's focus changes.
MSG& lastTaken() {
    static thread_local MSG taken{};
    return taken;
}

LRESULT CALLBACK noteTaken(int code, WPARAM removed, LPARAM message) {
    if (code == HC_ACTION && removed == PM_REMOVE) lastTaken() = *reinterpret_cast<const MSG*>(message);
    return CallNextHookEx(nullptr, code, removed, message);
}

// The user moved the focus: a mouse button went down, or a key that moves the focus within a
// form (Tab, an arrow, a mnemonic) was pressed, on a window that is still there.
bool focusMovedByUser() {
    const MSG& m = lastTaken();
    if (!m.hwnd || !IsWindow(m.hwnd)) return false;
    switch (m.message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK: return true;
        case WM_KEYDOWN:
            return m.wParam == VK_TAB || m.wParam == VK_LEFT || m.wParam == VK_RIGHT || m.wParam == VK_UP ||
                   m.wParam == VK_DOWN;
        case WM_SYSKEYDOWN:
        case WM_SYSCHAR: return true;  // Alt and a mnemonic
        default: return false;
    }
}

bool isFocusNotification(WPARAM wParam, LPARAM control) {
    char className[16] = {};
    GetClassNameA(reinterpret_cast<HWND>(control), className, sizeof className);
    const WORD code = HIWORD(wParam);
    if (_stricmp(className, "ListBox") == 0) return code == LBN_SETFOCUS || code == LBN_KILLFOCUS;
    if (_stricmp(className, "Edit") == 0) return code == EN_SETFOCUS || code == EN_KILLFOCUS;
    return false;
}

constexpr char kFormProcedure[] = "QuintaraShimFormProcedure";

DLGPROC& procedureBeingMade() {  // the program's procedure of the form being made, until it is noted
    static thread_local DLGPROC procedure = nullptr;
    return procedure;
}

bool& makingForm() {
    static thread_local bool making = false;
    return making;
}

// The layout of the form being made and its owner, until the form is laid out at two pixels a
// unit: as it is told WM_INITDIALOG, before the program hears of it and before it is shown.
struct PendingLayout {
    std::optional<FormLayout> layout;
    HWND owner = nullptr;
};

PendingLayout& pendingLayout() {
    static thread_local PendingLayout pending;
    return pending;
}

void layOutPending(HWND form) {
    PendingLayout& pending = pendingLayout();
    if (!pending.layout) return;
    const FormLayout layout = *pending.layout;
    pending.layout.reset();
    layOutForm(form, pending.owner, layout);
}

// The focus a form gives its first tab stop as it is made.
bool firstFocus(LPARAM control) {
    return makingForm() && (GetWindowLongA(reinterpret_cast<HWND>(control), GWL_STYLE) & WS_TABSTOP);
}

// A form hears of a control's focus when the user moved it, or when a form being made gives
// it to its first tab stop (so that the search bar's field makes Search its default button
// from the start); not when the focus moves because a window is activated, covered by a
// message box or destroyed. Windows tells every change, and the program takes each
// notification of its list for a pick: the list losing the focus as its form is destroyed
// after a deletion would look up a station on the side.
INT_PTR CALLBACK formProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    auto program = reinterpret_cast<DLGPROC>(GetPropA(form, kFormProcedure));
    if (!program) {
        program = procedureBeingMade();
        if (!program) return FALSE;
        SetPropA(form, kFormProcedure, reinterpret_cast<HANDLE>(program));
    }
    if (message == WM_COMMAND && lParam && isFocusNotification(wParam, lParam) && !focusMovedByUser() &&
        !firstFocus(lParam))
        return TRUE;
    if (message == WM_NCDESTROY) RemovePropA(form, kFormProcedure);
    if (message == WM_INITDIALOG) layOutPending(form);
    return program(form, message, wParam, lParam);
}

}  // namespace

HWND WINAPI ShimCreateDialogIndirect(HINSTANCE hInstance, LPCDLGTEMPLATEA lpTemplate, HWND hWndOwner,
                                     DLGPROC lpDialogFunc) {
    static thread_local HHOOK taking = SetWindowsHookExA(WH_GETMESSAGE, noteTaken, nullptr, GetCurrentThreadId());
    (void)taking;
    ShimRegisterListBox(hInstance);
    procedureBeingMade() = lpDialogFunc;
    makingForm() = true;
    pendingLayout() = {readFormLayout(lpTemplate), hWndOwner};
    HWND form = CreateDialogIndirectParamA(hInstance, lpTemplate, hWndOwner, lpDialogFunc ? formProcedure : nullptr, 0);
    if (form) layOutPending(form);  // a form without a procedure of the program's
    pendingLayout() = {};
    makingForm() = false;
    procedureBeingMade() = nullptr;
    return form;
}

void ShimNoteTaken(const MSG& message) { lastTaken() = message; }
