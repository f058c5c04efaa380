// The seams of testing.h on the real Win32 API, so that the program's tests drive the system's
// own windows: message boxes answered as they open, keys posted to the window behind a handle as
// the window system posts them, clicks handed to it, and pixels read back from what it painted.
#include "testing.h"

#include <gdiplus.h>

#include <algorithm>
#include <utility>
#include <memory>

#include "seams.h"

namespace win16 {

namespace {

constexpr int kPumpLimit = 100000;  // a window that never validates must not hang a test
// The window system's own events (focus, exposure) arrive a moment after what caused them: the
// pump waits this long for more before it calls the queue empty.
constexpr DWORD kSettleMilliseconds = 30;

MessageBoxHandler& handler() {
    static MessageBoxHandler h;
    return h;
}

HHOOK& boxWatch() {
    static HHOOK hook = nullptr;
    return hook;
}

std::string textOf(HWND hwnd) {
    std::string text(static_cast<size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A form of the system's, not of this program: a message box. The program's own forms have
// their procedures in this module.
bool isSystemBox(HWND hwnd) {
    char className[16] = {};
    GetClassNameA(hwnd, className, sizeof className);
    if (std::string_view(className) != "#32770") return false;
    const auto procedure = reinterpret_cast<LPCSTR>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC));
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       procedure, &module);
    return module != GetModuleHandleA(nullptr);
}

UINT buttonsOf(HWND box) {
    auto has = [box](int id) { return GetDlgItem(box, id) != nullptr; };
    if (has(IDYES) && has(IDNO)) return has(IDCANCEL) ? MB_YESNOCANCEL : MB_YESNO;
    if (has(IDABORT)) return MB_ABORTRETRYIGNORE;
    if (has(IDRETRY)) return MB_RETRYCANCEL;
    return has(IDCANCEL) ? MB_OKCANCEL : MB_OK;
}

// The box's icon is one of the system's shared icons: told apart by its handle.
UINT iconOf(HWND box) {
    struct Search {
        HICON icon = nullptr;
    } search;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
            reinterpret_cast<Search*>(data)->icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.icon) return 0;
    static const std::pair<LPCSTR, UINT> icons[] = {{IDI_HAND, MB_ICONHAND},
                                                    {IDI_QUESTION, MB_ICONQUESTION},
                                                    {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
                                                    {IDI_ASTERISK, MB_ICONASTERISK}};
    for (const auto& [name, style] : icons)
        if (LoadIconA(nullptr, name) == search.icon) return style;
    return 0;
}

// The style the box was asked for, as far as the box shows it: its buttons, its icon, the
// default button, and whether it stays on top of every window (MB_SYSTEMMODAL).
UINT typeOf(HWND box) {
    UINT type = buttonsOf(box) | iconOf(box);
    const LRESULT defaultId = SendMessageA(box, DM_GETDEFID, 0, 0);
    if (HIWORD(defaultId) == DC_HASDEFID) {
        int position = 0;
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            char className[16] = {};
            GetClassNameA(child, className, sizeof className);
            if (_stricmp(className, "Button") != 0 || !(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) continue;
            if (GetDlgCtrlID(child) == LOWORD(defaultId)) {
                if (position == 1) type |= MB_DEFBUTTON2;
                if (position == 2) type |= MB_DEFBUTTON3;
                break;
            }
            ++position;
        }
    }
    if (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) type |= MB_SYSTEMMODAL;
    return type;
}

// The text a message box shows is its static control 0xFFFF.
void answer(HWND box) {
    const int id = handler()(GetWindow(box, GW_OWNER), textOf(GetDlgItem(box, 0xFFFF)), textOf(box), typeOf(box));
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

std::vector<int>& keysForNextBox() {
    static std::vector<int> keys;
    return keys;
}

// The keys go into the box's queue as the keyboard would put them there: its modal loop takes
// Escape and Enter, a letter is the mnemonic of a button.
void pressKeys(HWND box) {
    for (const int vk : std::exchange(keysForNextBox(), {})) {
        const bool letter = vk >= 'A' && vk <= 'Z';
        PostMessageA(box, letter ? WM_CHAR : WM_KEYDOWN, letter ? vk - 'A' + 'a' : vk, 1);
        if (!letter) PostMessageA(box, WM_KEYUP, vk, 1 | (LPARAM(3) << 30));
    }
}

// The box's modal loop answers it, on a timer set as the box is first activated: a hook on every
// message sent would cost each one a trip to Wine's server (a list of a hundred thousand lines
// would take minutes to fill), and a box is activated before its text and buttons are set.
void CALLBACK answerNow(HWND box, UINT, UINT_PTR timer, DWORD) {
    KillTimer(box, timer);
    if (handler()) answer(box);
    else pressKeys(box);
}

LRESULT CALLBACK watchBoxes(int code, WPARAM wParam, LPARAM lParam) {
    static HWND seen = nullptr;
    HWND box = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_ACTIVATE && box != seen && isSystemBox(box) && (handler() || !keysForNextBox().empty())) {
        seen = box;
        SetTimer(box, 1, USER_TIMER_MINIMUM, answerNow);
    }
    return CallNextHookEx(boxWatch(), code, wParam, lParam);
}

void watchBoxesWhileWanted() {
    const bool wanted = handler() || !keysForNextBox().empty();
    if (wanted && !boxWatch()) boxWatch() = SetWindowsHookExA(WH_CBT, watchBoxes, nullptr, GetCurrentThreadId());
    if (!wanted && boxWatch()) {
        UnhookWindowsHookEx(boxWatch());
        boxWatch() = nullptr;
    }
}

// Shift held for the keys posted while it is down, as GetKeyState reports it to the receiver.
void holdShift(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = keys[VK_LSHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}
UINT& shiftHeldUntil() {  // the key whose release lets Shift go, 0 when it is up
    static UINT key = 0;
    return key;
}

LPARAM keyData(int virtualKey, bool release) {
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
    LPARAM data = 1 | static_cast<LPARAM>(scan) << 16;
    if (release) data |= static_cast<LPARAM>(3u) << 30;
    return data;
}

// A click on a window of another top-level window activates that one first. The display tells
// of the change a moment later: waited for, so that it cannot come between press and release.
void bringToFront(HWND hwnd) {
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (!top || GetForegroundWindow() == top) return;
    SetForegroundWindow(top);
    for (int waited = 0; waited < 3000 && GetForegroundWindow() != top; waited += 10) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void mouse(HWND hwnd, UINT message, WPARAM buttons, int x, int y) {
    MSG taken{};
    taken.hwnd = hwnd;
    taken.message = message;
    taken.wParam = buttons;
    taken.lParam = MAKELPARAM(x, y);
    ShimNoteTaken(taken);
    SendMessageA(hwnd, message, buttons, MAKELPARAM(x, y));
}

struct Bitmap {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    const uint32_t* bits = nullptr;
    Bitmap(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* memory = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<const uint32_t*>(memory);
        previous = SelectObject(dc, bitmap);
    }
    ~Bitmap() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
};

// What a device context of the window shows, `width` by `height` pixels from its origin.
Image grab(HWND hwnd, HDC source, int width, int height) {
    Image image{std::max(width, 0), std::max(height, 0), {}};
    if (image.width == 0 || image.height == 0) return image;
    Bitmap copy(image.width, image.height);
    BitBlt(copy.dc, 0, 0, image.width, image.height, source, 0, 0, SRCCOPY);
    GdiFlush();
    ReleaseDC(hwnd, source);
    image.pixels.assign(copy.bits, copy.bits + static_cast<size_t>(image.width) * image.height);
    for (uint32_t& pixel : image.pixels) pixel &= 0xFFFFFFu;
    return image;
}

bool savePng(const Image& image, const std::string& path) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    bool saved = false;
    {
        std::vector<uint32_t> opaque(image.pixels);
        for (uint32_t& pixel : opaque) pixel |= 0xFF000000u;
        Gdiplus::Bitmap picture(image.width, image.height, image.width * 4, PixelFormat32bppARGB,
                                reinterpret_cast<BYTE*>(opaque.data()));
        static const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(std::max(length, 1)), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
        saved = picture.Save(wide.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    return saved;
}

}  // namespace

void setMessageBoxHandler(MessageBoxHandler h) {
    handler() = std::move(h);
    watchBoxesWhileWanted();
}

void pressKeysInNextMessageBox(std::vector<int> virtualKeys) {
    keysForNextBox() = std::move(virtualKeys);
    watchBoxesWhileWanted();
}

void setProgramFolder(const std::string& folder) { ShimSetProgramFolder(folder); }

HINSTANCE testInstance() { return GetModuleHandleA(nullptr); }

bool pumpMessages(const HWND* dialog, int* exitCode) {
    return pumpMessages(
        [dialog](MSG* msg) { return dialog && *dialog && IsWindow(*dialog) && IsDialogMessageA(*dialog, msg); },
        exitCode);
}

bool pumpMessages(const MessageOffer& offer, int* exitCode) {
    MSG msg;
    for (int n = 0; n < kPumpLimit; ++n) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, kSettleMilliseconds, QS_ALLINPUT) == WAIT_TIMEOUT) break;
            continue;
        }
        if (msg.message == WM_QUIT) {
            if (exitCode) *exitCode = static_cast<int>(msg.wParam);
            return false;
        }
        if (!(offer && offer(&msg))) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (msg.message == WM_KEYUP && shiftHeldUntil() == msg.wParam) {
            holdShift(false);
            shiftHeldUntil() = 0;
        }
    }
    return true;
}

void typeText(HWND hwnd, const std::string& ansiText) {
    for (const char c : ansiText) PostMessageA(hwnd, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void typeUtf8(HWND hwnd, const std::string& utf8Text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), static_cast<int>(utf8Text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), static_cast<int>(utf8Text.size()), wide.data(), length);
    for (const wchar_t unit : wide) PostMessageW(hwnd, WM_CHAR, unit, 1);
}

// Posted as the keyboard posts it: the press, which TranslateMessage turns into its character,
// and the release.
void pressKey(HWND hwnd, int virtualKey, bool shift) {
    if (shift) {
        holdShift(true);
        shiftHeldUntil() = static_cast<UINT>(virtualKey);
    }
    PostMessageA(hwnd, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), keyData(virtualKey, false));
    PostMessageA(hwnd, WM_KEYUP, static_cast<WPARAM>(virtualKey), keyData(virtualKey, true));
}

void click(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    clickAt(hwnd, client.right / 2, client.bottom / 2);
}

// Press and release go to the window one straight after the other, as a quick click's do: the
// display's own events, which arrive when they will, cannot come between them and take the
// button's capture away.
void clickAt(HWND hwnd, int x, int y) {
    bringToFront(hwnd);
    mouse(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    mouse(hwnd, WM_LBUTTONUP, 0, x, y);
}

void doubleClickAt(HWND hwnd, int x, int y) {
    clickAt(hwnd, x, y);
    mouse(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, x, y);
    mouse(hwnd, WM_LBUTTONUP, 0, x, y);
}

void clickListLine(HWND listBox, int index) {
    RECT client, line;
    GetClientRect(listBox, &client);
    SendMessageA(listBox, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&line));
    if (line.top < 0 || line.bottom > client.bottom) {
        SendMessageA(listBox, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
        SendMessageA(listBox, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&line));
    }
    clickAt(listBox, (line.left + line.right) / 2, (line.top + line.bottom) / 2);
}

// As a pick from the menu bar sends it: only for an item the menu holds and does not grey.
void chooseMenuItem(HWND frame, UINT id) {
    const UINT state = GetMenuState(GetMenu(frame), id, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED))) return;
    PostMessageA(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

Image clientImage(HWND hwnd) {
    UpdateWindow(hwnd);
    RECT client;
    if (!GetClientRect(hwnd, &client)) return {};
    return grab(hwnd, GetDC(hwnd), client.right, client.bottom);
}

void paintNow(HWND hwnd) { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

bool saveScreenshot(HWND hwnd, const std::string& pngPath) {
    RECT frame;
    if (!GetWindowRect(hwnd, &frame)) return false;
    UpdateWindow(hwnd);
    return savePng(grab(hwnd, GetWindowDC(hwnd), frame.right - frame.left, frame.bottom - frame.top), pngPath);
}

std::vector<std::string> menuBarTexts(HWND frame) {
    std::vector<std::string> texts;
    HMENU bar = GetMenu(frame);
    for (int i = 0; bar && i < GetMenuItemCount(bar); ++i) {
        char text[256] = {};
        GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        texts.emplace_back(text);
    }
    return texts;
}

std::vector<std::string> menuItemTexts(HWND frame, int popup) {
    std::vector<std::string> texts;
    HMENU bar = GetMenu(frame);
    HMENU menu = bar && popup >= 0 ? GetSubMenu(bar, popup) : nullptr;
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
        char text[256] = {};
        if (!(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR))
            GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        texts.emplace_back(text);
    }
    return texts;
}

// The picture LoadIcon gave, as the icon's colour and mask bitmaps hold it: the colour
// bitmap's alpha where it has one, else opaque wherever the mask is clear.
Image iconImage(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return {};
    BITMAP size{};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof size, &size);
    const int width = size.bmWidth, height = info.hbmColor ? size.bmHeight : size.bmHeight / 2;
    Image image{width, height, {}};
    Bitmap colour(width, height), mask(width, height);
    DrawIconEx(colour.dc, 0, 0, icon, width, height, 0, nullptr, DI_IMAGE);
    DrawIconEx(mask.dc, 0, 0, icon, width, height, 0, nullptr, DI_MASK);
    GdiFlush();
    const size_t pixels = static_cast<size_t>(width) * height;
    const bool hasAlpha = std::any_of(colour.bits, colour.bits + pixels, [](uint32_t p) { return p >> 24; });
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t rgb = colour.bits[i] & 0xFFFFFFu;
        const uint32_t alpha = hasAlpha ? colour.bits[i] >> 24 : ((mask.bits[i] & 0xFFFFFFu) ? 0 : 0xFF);
        image.pixels.push_back(alpha << 24 | (alpha ? rgb : 0));
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return image;
}

bool isTopLevel(HWND hwnd) { return IsWindow(hwnd) && !(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD); }

HWND ownerOf(HWND hwnd) { return GetWindow(hwnd, GW_OWNER); }

}  // namespace win16
