// The help page's text in a window of the program's own. The system's shell opens web pages
// with the user's browser; where it cannot (no program for web pages, or one that fails to
// start), the page is still there to read, as the Linux build shows it in its help window.
// A read-only edit control holds the text: it scrolls, selects and copies, and needs nothing
// beyond the system's own controls.
#include "helpwindow.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cstring>
#include <utility>

namespace {

constexpr wchar_t kClass[] = L"QuintaraShimHelpWindow";
constexpr char kTitle[] = "Quintara Help";
constexpr long kLargestPage = 4L << 20;  // a help page is some tens of kilobytes

// A character as UTF-16, a pair of surrogates beyond the first plane.
std::wstring unitsOf(std::uint32_t code) {
    if (code < 0x10000) return std::wstring(1, static_cast<wchar_t>(code));
    if (code >= 0x110000) return {};
    code -= 0x10000;
    return {static_cast<wchar_t>(0xD800 | code >> 10), static_cast<wchar_t>(0xDC00 | (code & 0x3FF))};
}

// The character an entity's name (between & and ;) stands for, or nothing for an unknown one.
std::wstring entityText(const std::wstring& name) {
    static constexpr std::pair<const wchar_t*, std::uint32_t> kNamed[] = {
        {L"amp", '&'},      {L"lt", '<'},        {L"gt", '>'},       {L"quot", '"'},     {L"apos", '\''},
        {L"nbsp", 0xA0},    {L"ndash", 0x2013},  {L"mdash", 0x2014}, {L"rarr", 0x2192},  {L"larr", 0x2190},
        {L"times", 0xD7},   {L"hellip", 0x2026}, {L"ldquo", 0x201C}, {L"rdquo", 0x201D}, {L"lsquo", 0x2018},
        {L"rsquo", 0x2019}, {L"middot", 0xB7},   {L"szlig", 0xDF},   {L"auml", 0xE4},    {L"ouml", 0xF6},
        {L"uuml", 0xFC},    {L"Auml", 0xC4},     {L"Ouml", 0xD6},    {L"Uuml", 0xDC},    {L"Omega", 0x3A9},
        {L"deg", 0xB0},     {L"copy", 0xA9},     {L"eacute", 0xE9},
    };
    if (name.size() > 1 && name[0] == L'#') {
        const bool hex = name[1] == L'x' || name[1] == L'X';
        wchar_t* end = nullptr;
        const unsigned long code = std::wcstoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
        return *end == L'\0' && code > 0 ? unitsOf(static_cast<std::uint32_t>(code)) : std::wstring();
    }
    for (const auto& [entity, code] : kNamed)
        if (name == entity) return unitsOf(code);
    return {};
}

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// What a tag puts in the text: the end of a line or of a paragraph, a list's mark, or nothing.
std::wstring tagText(const std::wstring& tag) {
    const std::wstring name = lowered(tag.substr(0, tag.find_first_of(L" \t\r\n/>", tag[0] == L'/' ? 1 : 0)));
    static constexpr const wchar_t* kParagraphs[] = {L"p",  L"/p",     L"h1", L"/h1", L"h2", L"/h2",      L"h3",
                                                     L"/h3", L"h4",    L"/h4", L"table", L"/table", L"ul", L"/ul",
                                                     L"ol", L"/ol",    L"section", L"pre", L"/pre"};
    for (const wchar_t* paragraph : kParagraphs)
        if (name == paragraph) return L"\n\n";
    if (name == L"li") return L"\n- ";
    if (name == L"br" || name == L"tr" || name == L"div" || name == L"/div") return L"\n";
    if (name == L"td" || name == L"th") return L"  ";
    return {};
}

// Runs of spaces become one; a line loses the spaces at its ends; no more than one empty line
// stands between two paragraphs, and none at the end.
std::wstring tidied(const std::wstring& text) {
    std::wstring out;
    int newlines = 2;  // the text begins as after a paragraph
    bool space = false;
    for (wchar_t c : text) {
        if (c == L'\n') {
            if (newlines < 2) out += L"\r\n";
            ++newlines;
            space = false;
        } else if (c == L' ' || c == L'\t' || c == L'\r') {
            space = newlines == 0;
        } else {
            if (space) out += L' ';
            out += c;
            newlines = 0;
            space = false;
        }
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, L"\r\n") == 0) out.resize(out.size() - 2);
    return out;
}

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), count);
    return text;
}

// The page's bytes, when it is a plain file of a help page's size.
bool readPage(const std::string& path, std::string& page) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[16384];
    bool whole = true;
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        page.append(buffer, read);
        if (page.size() > static_cast<std::size_t>(kLargestPage)) {
            whole = false;
            break;
        }
    }
    whole = whole && !std::ferror(file);
    std::fclose(file);
    return whole;
}

WNDPROC& editProcedure() {
    static WNDPROC procedure = nullptr;
    return procedure;
}

// Esc in the text closes the window, as in the Linux build's help window.
LRESULT CALLBACK textProcedure(HWND text, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        PostMessageW(GetParent(text), WM_CLOSE, 0, 0);
        return 0;
    }
    return CallWindowProcW(editProcedure(), text, message, wParam, lParam);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND text = GetWindow(window, GW_CHILD);
    switch (message) {
        case WM_SIZE:
            if (text) MoveWindow(text, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        case WM_SETFOCUS:
            if (text) SetFocus(text);
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool registerClass(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    if (GetClassInfoW(instance, kClass, &windowClass)) return true;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClass;
    return RegisterClassW(&windowClass) != 0;
}

}  // namespace

std::wstring ShimPageText(const std::string& utf8Html) {
    const std::wstring html = wide(utf8Html);
    std::wstring text;
    std::size_t at = 0;
    while (at < html.size()) {
        const wchar_t c = html[at];
        if (c == L'<') {
            if (html.compare(at, 4, L"<!--") == 0) {
                const std::size_t end = html.find(L"-->", at + 4);
                at = end == std::wstring::npos ? html.size() : end + 3;
                continue;
            }
            const std::size_t end = html.find(L'>', at);
            if (end == std::wstring::npos) break;
            const std::wstring tag = html.substr(at + 1, end - at - 1);
            const std::wstring name = lowered(tag.substr(0, tag.find_first_of(L" \t\r\n>")));
            at = end + 1;
            if (name == L"head" || name == L"style" || name == L"script") {  // nothing of them is shown
                const std::size_t close = lowered(html).find(L"</" + name, at);
                const std::size_t closeEnd = close == std::wstring::npos ? close : html.find(L'>', close);
                at = closeEnd == std::wstring::npos ? html.size() : closeEnd + 1;
                continue;
            }
            if (!tag.empty()) text += tagText(tag);
        } else if (c == L'&') {
            const std::size_t end = html.find(L';', at);
            const std::wstring shown =
                end != std::wstring::npos && end - at <= 10 ? entityText(html.substr(at + 1, end - at - 1)) : L"";
            if (shown.empty()) {
                text += c;
                ++at;
            } else {
                text += shown;
                at = end + 1;
            }
        } else {
            text += c == L'\n' ? L' ' : c;
            ++at;
        }
    }
    return tidied(text);
}

bool ShimShowPage(const std::string& path) {
    std::string page;
    if (!readPage(path, page)) return false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registerClass(instance)) return false;
    HWND window = CreateWindowExW(0, kClass, wide(kTitle).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  720, 600, nullptr, nullptr, instance, nullptr);
    if (!window) return false;
    HWND text = CreateWindowExW(0, L"EDIT", nullptr,
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0,
                                0, 0, 0, window, nullptr, instance, nullptr);
    if (!text) {
        DestroyWindow(window);
        return false;
    }
    editProcedure() = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(textProcedure)));
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    SendMessageW(text, EM_SETLIMITTEXT, 0, 0);
    SetWindowTextW(text, ShimPageText(page).c_str());
    RECT client;
    GetClientRect(window, &client);
    MoveWindow(text, 0, 0, client.right, client.bottom, FALSE);
    ShowWindow(window, SW_SHOWNORMAL);
    SetFocus(text);
    return true;
}
