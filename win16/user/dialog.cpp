// Modeless forms: CreateDialogIndirect, the form's own window procedure, IsDialogMessage and
// the access to a form's controls.
//
// A template's places and sizes are dialog units. The system font's base units are 8 x 16
// pixels, a dialog unit is a quarter of the width and an eighth of the height: 2 pixels
// either way.
//
// A template is the Win32 binary DLGTEMPLATE: its header, its menu, class and caption, with
// DS_SETFONT a point size and face name (the layer keeps the system font), then each control
// at a DWORD boundary: its DLGITEMTEMPLATE header, class, text and extra bytes. A template
// from a resource is read only within that resource; one the program made in memory is
// trusted to be whole, as Windows trusts it.
#include <QWidget>

#include <optional>

#include "core/ansi.h"
#include "core/internal.h"
#include "core/reader.h"

namespace win16 {

namespace {

constexpr int kPixelsPerUnit = 2;
constexpr const char* kDialogClass = "#32770";  // the name Windows gives the forms' class

struct FormItem {
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    std::string className;
    std::string text;
};
struct Form {
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    std::vector<FormItem> items;
};

std::string controlClass(const ResourceName& name) {
    if (!name.isOrdinal) return name.text;
    static constexpr const char* kPredefined[] = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};
    WORD index = name.ordinal - 0x0080;
    return index < std::size(kPredefined) ? kPredefined[index] : "#" + std::to_string(name.ordinal);
}

std::optional<FormItem> readItem(ByteReader& r) {
    FormItem item;
    r.align(4);
    item.style = r.dword();
    r.dword();  // extended style
    item.x = r.shortValue();
    item.y = r.shortValue();
    item.cx = r.shortValue();
    item.cy = r.shortValue();
    item.id = r.word();
    item.className = controlClass(r.name());
    item.text = r.name().text;  // an ordinal text names a picture, which no control here shows
    r.skip(r.word());           // creation data
    if (!r.ok()) return std::nullopt;
    return item;
}

std::optional<Form> readForm(const BYTE* bytes, size_t size) {
    ByteReader r(bytes, size);
    Form form;
    form.style = r.dword();
    r.dword();  // extended style
    WORD count = r.word();
    form.x = r.shortValue();
    form.y = r.shortValue();
    form.cx = r.shortValue();
    form.cy = r.shortValue();
    r.optionalName();  // menu
    r.optionalName();  // class
    form.caption = r.text();
    if (form.style & DS_SETFONT) {
        r.word();  // point size
        r.text();  // face name
    }
    if (!r.ok()) return std::nullopt;
    for (WORD i = 0; i < count; ++i) {
        auto item = readItem(r);
        if (!item) return std::nullopt;
        form.items.push_back(std::move(*item));
    }
    return form;
}

std::optional<Form> readForm(LPCDLGTEMPLATE t) {
    auto bytes = reinterpret_cast<const BYTE*>(t);
    auto resource = resourceBytesFrom(t);
    return resource.empty() ? readForm(bytes, SIZE_MAX) : readForm(resource.data(), resource.size());
}

std::vector<HWND> tabStops(HWND hDlg) {
    std::vector<HWND> stops;
    Window* dlg = Layer::get().window(hDlg);
    if (!dlg) return stops;
    for (HWND child : dlg->children) {
        Window* c = Layer::get().window(child);
        // The control's own visibility: a form being made is not shown yet, yet its first stop
        // takes the focus.
        if (c && (c->style & WS_TABSTOP) && !(c->style & WS_DISABLED) && (c->style & WS_VISIBLE))
            stops.push_back(child);
    }
    return stops;
}

void moveFocus(HWND hDlg, bool backwards) {
    auto stops = tabStops(hDlg);
    if (stops.empty()) return;
    auto at = std::find(stops.begin(), stops.end(), GetFocus());
    size_t n = stops.size();
    size_t next = at == stops.end() ? (backwards ? n - 1 : 0)
                                    : (static_cast<size_t>(at - stops.begin()) + (backwards ? n - 1 : 1)) % n;
    SetFocus(stops[next]);
    if (isEdit(stops[next])) SendMessage(stops[next], EM_SETSEL, 0, MAKELPARAM(0, -1));
}

// Enter presses the push button that has the focus, else the form's default button, else OK.
int enterCommand(HWND hDlg) {
    HWND focus = GetFocus();
    if (focus && isDescendant(hDlg, focus) && isPushButton(focus)) return GetDlgCtrlID(focus);
    LRESULT def = SendMessage(hDlg, DM_GETDEFID, 0, 0);
    return HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
}

void command(HWND hDlg, int id) {
    HWND control = GetDlgItem(hDlg, id);
    SendMessage(hDlg, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)), MAKELPARAM(slotOf(control), BN_CLICKED));
}

void setDefaultId(Window& dlg, int id) {
    if (HWND old = GetDlgItem(dlg.handle, dlg.defaultId)) setDefaultLook(old, false);
    dlg.defaultId = id;
    if (HWND now = GetDlgItem(dlg.handle, id)) setDefaultLook(now, true);
}

QPoint formOrigin(const Form& t, HWND owner) {
    Window* o = Layer::get().window(owner);
    bool child = (t.style & WS_CHILD) && !(t.style & WS_POPUP);
    if (child || !o || (t.style & DS_ABSALIGN)) return QPoint(0, 0);
    return clientOriginOnScreen(*o);
}

LRESULT CALLBACK dialogWindowProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* dlg = Layer::get().window(hDlg);
    if (!dlg) return 0;
    if (dlg->dialogProc) {
        BOOL handled = dlg->dialogProc(hDlg, msg, wParam, lParam);
        if (handled || msg == WM_INITDIALOG) return handled;
        if (!(dlg = Layer::get().window(hDlg))) return 0;
    }
    switch (msg) {
        case DM_GETDEFID: return dlg->defaultId ? MAKELONG(dlg->defaultId, DC_HASDEFID) : 0;
        case DM_SETDEFID: setDefaultId(*dlg, static_cast<int>(static_cast<int16_t>(wParam))); return TRUE;
        case WM_CLOSE: PostMessage(hDlg, WM_COMMAND, IDCANCEL, MAKELPARAM(slotOf(GetDlgItem(hDlg, IDCANCEL)), 0)); return 0;
        default: return DefWindowProc(hDlg, msg, wParam, lParam);
    }
}

}  // namespace

// Not a control class: a form has a client area drawn through GDI, as the program's own windows do.
void registerDialogClass() { addClass(kDialogClass, 0, dialogWindowProc, GetStockObject(WHITE_BRUSH), false); }

}  // namespace win16

using namespace win16;

HWND WINAPI CreateDialogIndirect(HINSTANCE hInstance, LPCDLGTEMPLATE lpDialogTemplate, HWND hWndOwner,
                                 DLGPROC lpDialogFunc) {
    if (!lpDialogTemplate) return nullptr;
    if (hWndOwner && !IsWindow(hWndOwner)) return nullptr;
    std::optional<Form> form = readForm(lpDialogTemplate);
    if (!form) return nullptr;
    const Form* t = &*form;
    QPoint origin = formOrigin(*t, hWndOwner);
    bool ownBorder = (t->style & WS_POPUP) && (t->style & WS_CAPTION) == WS_BORDER;
    int border = ownBorder ? 1 : 0;
    DWORD style = t->style & ~WS_VISIBLE;
    if (style & WS_POPUP) style &= ~WS_CHILD;
    HWND hDlg = CreateWindow(kDialogClass, t->caption.c_str(), style, origin.x() + t->x * kPixelsPerUnit,
                             origin.y() + t->y * kPixelsPerUnit, t->cx * kPixelsPerUnit + 2 * border,
                             t->cy * kPixelsPerUnit + 2 * border, hWndOwner, nullptr, hInstance, nullptr);
    Window* dlg = Layer::get().window(hDlg);
    if (!dlg) return nullptr;
    keepInsideSize(hDlg);
    dlg->dialogProc = lpDialogFunc;
    for (const FormItem& item : t->items) {
        HMENU id = reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id));
        DWORD itemStyle = (item.style | WS_CHILD) & ~WS_POPUP;
        HWND control = CreateWindow(item.className.c_str(), item.text.c_str(), itemStyle, item.x * kPixelsPerUnit,
                                    item.y * kPixelsPerUnit, item.cx * kPixelsPerUnit, item.cy * kPixelsPerUnit,
                                    hDlg, id, hInstance, nullptr);
        if (!control) {
            DestroyWindow(hDlg);
            return nullptr;
        }
        if (isPushButton(control) && (item.style & 0x0F) == BS_DEFPUSHBUTTON && !dlg->defaultId)
            dlg->defaultId = static_cast<int16_t>(item.id);
    }
    auto stops = tabStops(hDlg);
    HWND first = stops.empty() ? nullptr : stops.front();
    if (SendMessage(hDlg, WM_INITDIALOG, static_cast<WPARAM>(slotOf(first)), 0) && first && IsWindow(first))
        SetFocus(first);
    if (IsWindow(hDlg) && (t->style & WS_VISIBLE)) ShowWindow(hDlg, SW_SHOWNORMAL);
    return hDlg;
}

BOOL WINAPI IsDialogMessage(HWND hDlg, LPMSG lpMsg) {
    if (!IsWindow(hDlg) || !lpMsg) return FALSE;
    if (lpMsg->hwnd != hDlg && !isDescendant(hDlg, lpMsg->hwnd)) return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        switch (lpMsg->wParam) {
            case VK_TAB: moveFocus(hDlg, shiftHeld(*lpMsg)); return TRUE;
            case VK_RETURN: command(hDlg, enterCommand(hDlg)); return TRUE;
            case VK_ESCAPE: command(hDlg, IDCANCEL); return TRUE;
            default: break;
        }
    }
    if (lpMsg->message == WM_CHAR && (lpMsg->wParam == '\t' || lpMsg->wParam == '\r' || lpMsg->wParam == 0x1B))
        return TRUE;
    TranslateMessage(lpMsg);
    DispatchMessage(lpMsg);
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    Window* dlg = Layer::get().window(hDlg);
    if (!dlg) return nullptr;
    int wanted = static_cast<int16_t>(nIDDlgItem);
    for (HWND child : dlg->children) {
        Window* c = Layer::get().window(child);
        if (c && static_cast<int16_t>(c->id) == wanted) return child;
    }
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
    Window* w = Layer::get().window(hWnd);
    return w ? static_cast<int16_t>(w->id) : 0;
}

int WINAPI GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int nMaxCount) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    if (!item) {
        if (lpString && nMaxCount > 0) lpString[0] = '\0';
        return 0;
    }
    return GetWindowText(item, lpString, nMaxCount);
}

void WINAPI SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    if (HWND item = GetDlgItem(hDlg, nIDDlgItem)) SetWindowText(item, lpString);
}

LRESULT WINAPI SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SendMessage(item, msg, wParam, lParam) : 0;
}

BOOL WINAPI DlgDirSelect(HWND hDlg, LPSTR lpString, int nIDListBox) { return DlgDirSelectEx(hDlg, lpString, 65, nIDListBox); }

BOOL WINAPI DlgDirSelectEx(HWND hDlg, LPSTR lpString, int nCount, int nIDListBox) {
    HWND list = GetDlgItem(hDlg, nIDListBox);
    LRESULT selected = list ? SendMessage(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    if (selected == LB_ERR || !lpString || nCount <= 0) return FALSE;
    auto index = static_cast<WPARAM>(selected);
    std::string line(static_cast<size_t>(SendMessage(list, LB_GETTEXTLEN, index, 0)), '\0');
    SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(line.data()));
    bool bracketed = line.size() >= 2 && line.front() == '[' && line.back() == ']';
    if (bracketed) {
        line = line.substr(1, line.size() - 2);
        if (line.size() == 3 && line[0] == '-' && line[2] == '-') line = std::string(1, line[1]) + ":";
    }
    copyText(line, lpString, nCount);
    return bracketed ? TRUE : FALSE;
}
