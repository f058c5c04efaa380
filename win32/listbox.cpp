// The list box of the Windows build: a class of the program's own, registered under the
// system's name "ListBox" as a local class of the program's instance, so that the forms'
// templates make it in place of the system's, as Windows looks for a local class of that
// instance first, for the controls of a dialog box too.
//
// The system's list box sorts by the user's locale and keeps its lines in an array it moves
// and redraws at each LB_ADDSTRING: a directory of a hundred thousand stations took minutes to
// list. This one keeps its lines in the layer's line store (Windows-1252 after case folding,
// equal lines in arrival order), paints only the rows in view, and brings its scroll bar up to
// date once a burst of changes is over, through a message it posts itself.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "codepage/codepage.h"
#include "listbox.h"
#include "win16/user/linestore.h"

namespace {

constexpr char kClassName[] = "ListBox";
// Posted to itself after a change: the scroll bar and the rows in view are brought up to date.
constexpr UINT kRefresh = WM_USER + 0x7F01;
constexpr int kTextIndent = 2;

class ListBox {
public:
    ListBox(HWND hwnd, DWORD style)
        : hwnd_(hwnd), sorted_(style & LBS_SORT), notify_(style & LBS_NOTIFY), scrollBar_(style & WS_VSCROLL) {}

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    int count() const { return static_cast<int>(lines_.size()); }
    bool valid(WPARAM index) const { return index < lines_.size(); }
    int rowHeight() const { return height_; }
    void measureRows();
    int visibleRows() const;
    int lastTop() const { return std::max(0, count() - visibleRows()); }

    LRESULT add(std::string_view line);
    LRESULT insert(WPARAM index, std::string_view line);
    LRESULT erase(WPARAM index);
    void clear();
    void changed();
    void refresh();

    void select(int row);
    void pick(int row, bool evenIfSelected = false);
    void scrollIntoView(int row);
    void setTop(int row);
    void invalidateRow(int row);
    int rowAt(int y) const;
    std::optional<int> rowForKey(WPARAM key) const;
    std::optional<int> rowStartingWith(WPARAM character) const;
    void scroll(WPARAM request);
    void wheel(int delta);
    void paint();
    void notify(WORD code) const;

    HWND hwnd_;
    bool sorted_;
    bool notify_;
    bool scrollBar_;  // as made: a bar not needed is hidden, which clears WS_VSCROLL
    win16::LineStore lines_;
    int current_ = -1;
    int top_ = 0;
    HFONT font_ = nullptr;
    int height_ = 1;  // of a row: the font's
    bool redraw_ = true;
    bool refreshPosted_ = false;
    bool scrollDirty_ = true;
    int wheelRest_ = 0;
};

ListBox* boxOf(HWND hwnd) { return reinterpret_cast<ListBox*>(GetWindowLongPtrA(hwnd, 0)); }

// --- Lines ---

LRESULT ListBox::add(std::string_view line) {
    if (lines_.size() >= INT_MAX) return LB_ERRSPACE;
    const std::size_t at = sorted_ ? lines_.insertSorted(line) : lines_.append(line);
    if (current_ >= static_cast<int>(at)) ++current_;
    changed();
    return static_cast<LRESULT>(at);
}

// -1 appends; any other place past the end is refused, as the system's list box refuses it.
LRESULT ListBox::insert(WPARAM index, std::string_view line) {
    const auto place = static_cast<INT_PTR>(index);
    if (place >= 0 && static_cast<std::size_t>(place) > lines_.size()) return LB_ERR;
    if (lines_.size() >= INT_MAX) return LB_ERRSPACE;
    const std::size_t at = lines_.insertAt(place < 0 ? lines_.size() : static_cast<std::size_t>(place), line);
    if (current_ >= static_cast<int>(at)) ++current_;
    changed();
    return static_cast<LRESULT>(at);
}

LRESULT ListBox::erase(WPARAM index) {
    if (!valid(index)) return LB_ERR;
    lines_.erase(index);
    const int row = static_cast<int>(index);
    if (current_ == row) current_ = -1;
    else if (current_ > row) --current_;
    changed();
    return count();
}

void ListBox::clear() {
    lines_.clear();
    current_ = -1;
    top_ = 0;
    changed();
}

// Thousands of changes in a row cost one update of the scroll bar and one repaint: each would
// be a trip to the window system.
void ListBox::changed() {
    scrollDirty_ = true;
    if (refreshPosted_) return;
    refreshPosted_ = PostMessageA(hwnd_, kRefresh, 0, 0);
    if (!refreshPosted_) refresh();
}

void ListBox::refresh() {
    if (!scrollDirty_ || !redraw_) return;
    scrollDirty_ = false;
    top_ = std::clamp(top_, 0, lastTop());
    if (scrollBar_) {
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count() - 1),
                        static_cast<UINT>(visibleRows()), top_, 0};
        SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);  // may hide or show the bar, and size the rows anew
    }
    InvalidateRect(hwnd_, nullptr, FALSE);
}

// --- Geometry ---

void ListBox::measureRows() {
    HDC dc = GetDC(hwnd_);
    HGDIOBJ previous = SelectObject(dc, font_ ? font_ : GetStockObject(SYSTEM_FONT));
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(hwnd_, dc);
    height_ = std::max(1, static_cast<int>(metrics.tmHeight));
}

int ListBox::visibleRows() const {
    RECT client;
    GetClientRect(hwnd_, &client);
    return std::max(1, static_cast<int>(client.bottom) / rowHeight());
}

// The row under a point of the client area, or -1 above it or below the last line.
int ListBox::rowAt(int y) const {
    if (y < 0) return -1;
    const int row = top_ + y / rowHeight();
    return row < count() ? row : -1;
}

void ListBox::invalidateRow(int row) {
    if (row < top_ || !redraw_) return;
    const int height = rowHeight();
    RECT client;
    GetClientRect(hwnd_, &client);
    RECT r{0, (row - top_) * height, client.right, (row - top_ + 1) * height};
    if (r.top < client.bottom) InvalidateRect(hwnd_, &r, FALSE);
}

void ListBox::setTop(int row) {
    refresh();
    const int top = std::clamp(row, 0, lastTop());
    if (top == top_) return;
    top_ = top;
    if (scrollBar_) {
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, top_, 0};
        SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
    }
    if (redraw_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void ListBox::scrollIntoView(int row) {
    refresh();
    const int visible = visibleRows();
    if (row < top_) setTop(row);
    else if (row >= top_ + visible) setTop(row - visible + 1);
}

// --- Selection ---

void ListBox::select(int row) {
    invalidateRow(current_);
    current_ = row;
    if (row >= 0) scrollIntoView(row);
    invalidateRow(current_);
}

// The user chose a row: every click on a line tells, the selected one too.
void ListBox::pick(int row, bool evenIfSelected) {
    if (row < 0 || (row == current_ && !evenIfSelected)) return;
    select(row);
    if (notify_) notify(LBN_SELCHANGE);
}

void ListBox::notify(WORD code) const {
    SendMessageA(GetParent(hwnd_), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd_), code), reinterpret_cast<LPARAM>(hwnd_));
}

// --- Keyboard, scroll bar, wheel ---

std::optional<int> ListBox::rowForKey(WPARAM key) const {
    const int last = count() - 1;
    const int page = std::max(1, visibleRows() - 1);
    switch (key) {
        case VK_UP: return std::max(0, current_ - 1);
        case VK_DOWN: return std::min(last, current_ + 1);
        case VK_PRIOR: return std::max(0, current_ - page);
        case VK_NEXT: return std::min(last, std::max(current_, 0) + page);
        case VK_HOME: return 0;
        case VK_END: return last;
        default: return std::nullopt;
    }
}

// A character moves to the next line that starts with it, letters in either case, going round.
std::optional<int> ListBox::rowStartingWith(WPARAM character) const {
    if (character < ' ' || character > 0xFF || lines_.empty()) return std::nullopt;
    const auto capital = static_cast<unsigned char>(codepage::ansiToUpper(static_cast<char>(character)));
    const auto row = lines_.nextStartingWith(capital, static_cast<std::size_t>(std::max(current_, -1) + 1));
    if (!row) return std::nullopt;
    return static_cast<int>(*row);
}

void ListBox::scroll(WPARAM request) {
    const int page = visibleRows();
    switch (LOWORD(request)) {
        case SB_LINEUP: setTop(top_ - 1); break;
        case SB_LINEDOWN: setTop(top_ + 1); break;
        case SB_PAGEUP: setTop(top_ - page); break;
        case SB_PAGEDOWN: setTop(top_ + page); break;
        case SB_TOP: setTop(0); break;
        case SB_BOTTOM: setTop(lastTop()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            // The message's own position has 16 bits; a long list's thumb goes further.
            SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
            GetScrollInfo(hwnd_, SB_VERT, &info);
            setTop(info.nTrackPos);
            break;
        }
        default: break;
    }
}

// The wheel scrolls as many lines a notch as the system says (three unless set otherwise).
void ListBox::wheel(int delta) {
    UINT lines = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    if (lines == 0) return;
    const int step = lines == WHEEL_PAGESCROLL ? visibleRows() : static_cast<int>(lines);
    wheelRest_ += delta;
    const int notches = wheelRest_ / WHEEL_DELTA;
    wheelRest_ %= WHEEL_DELTA;
    if (notches != 0) setTop(top_ - notches * step);
}

// --- Painting ---

// The rows in view in the dialog's font and the system's colours, the rest of the client area
// in the list's background, so that nothing of an earlier state is left standing.
void ListBox::paint() {
    refresh();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT client;
    GetClientRect(hwnd_, &client);
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(GetParent(hwnd_), WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)));
    if (!brush) brush = GetSysColorBrush(COLOR_WINDOW);
    const COLORREF text = GetTextColor(dc), background = GetBkColor(dc);
    HGDIOBJ previous = SelectObject(dc, font_ ? font_ : GetStockObject(SYSTEM_FONT));
    const int height = rowHeight();
    const bool focused = GetFocus() == hwnd_;
    const int first = std::max(top_, top_ + static_cast<int>(ps.rcPaint.top) / height);
    const int last = std::min(count(), top_ + static_cast<int>(ps.rcPaint.bottom + height - 1) / height);
    for (int row = first; row < last; ++row) {
        RECT r{0, (row - top_) * height, client.right, (row - top_ + 1) * height};
        const bool selected = row == current_;
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
        SetBkColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHT) : background);
        const std::string_view line = lines_.at(static_cast<std::size_t>(row));
        ExtTextOutA(dc, r.left + kTextIndent, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, line.data(),
                    static_cast<UINT>(std::min<std::size_t>(line.size(), INT_MAX)), nullptr);
        if (selected && focused) DrawFocusRect(dc, &r);
    }
    RECT rest = client;
    rest.top = std::max(static_cast<int>(client.top), (last - top_) * height);
    if (rest.top < rest.bottom) FillRect(dc, &rest, brush);
    SetTextColor(dc, text);
    SetBkColor(dc, background);
    SelectObject(dc, previous);
    EndPaint(hwnd_, &ps);
}

// --- Messages ---

LRESULT ListBox::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    const auto text = [lParam] { return std::string_view(lParam ? reinterpret_cast<LPCSTR>(lParam) : ""); };
    switch (message) {
        case LB_ADDSTRING: return add(text());
        case LB_INSERTSTRING: return insert(wParam, text());
        case LB_DELETESTRING: return erase(wParam);
        case LB_RESETCONTENT: clear(); return 0;
        case LB_GETCOUNT: return count();
        case LB_GETCURSEL: return current_ < 0 ? LB_ERR : current_;
        case LB_SETCURSEL:
            if (!valid(wParam)) {
                select(-1);
                return LB_ERR;
            }
            select(static_cast<int>(wParam));
            return static_cast<LRESULT>(wParam);
        case LB_GETSEL: return valid(wParam) ? static_cast<int>(wParam) == current_ : LB_ERR;
        case LB_GETTEXT: {
            if (!valid(wParam) || !lParam) return LB_ERR;
            const std::string_view line = lines_.at(wParam);
            auto* out = reinterpret_cast<LPSTR>(lParam);
            std::memcpy(out, line.data(), line.size());
            out[line.size()] = '\0';
            return static_cast<LRESULT>(line.size());
        }
        case LB_GETTEXTLEN: return valid(wParam) ? static_cast<LRESULT>(lines_.at(wParam).size()) : LB_ERR;
        case LB_GETTOPINDEX: refresh(); return top_;
        case LB_SETTOPINDEX:
            if (!valid(wParam)) return LB_ERR;
            setTop(static_cast<int>(wParam));
            return 0;
        case LB_GETITEMHEIGHT: return rowHeight();
        case LB_GETITEMRECT: {
            if (!valid(wParam) || !lParam) return LB_ERR;
            refresh();
            RECT client;
            GetClientRect(hwnd_, &client);
            const int height = rowHeight(), row = static_cast<int>(wParam) - top_;
            *reinterpret_cast<RECT*>(lParam) = RECT{0, row * height, client.right, (row + 1) * height};
            return 1;
        }
        case kRefresh:
            refreshPosted_ = false;
            refresh();
            return 0;
        case WM_CREATE: measureRows(); return 0;
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            measureRows();
            scrollDirty_ = true;
            refresh();
            if (LOWORD(lParam) && redraw_) InvalidateRect(hwnd_, nullptr, FALSE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        case WM_SETREDRAW:
            redraw_ = wParam != 0;
            if (redraw_) {
                scrollDirty_ = true;
                refresh();
            }
            return 0;
        case WM_SIZE:
            scrollDirty_ = true;
            refresh();
            return 0;
        case WM_ERASEBKGND: return 1;  // the paint covers every pixel
        case WM_PAINT: paint(); return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (message == WM_KILLFOCUS && GetCapture() == hwnd_) ReleaseCapture();
            invalidateRow(current_);
            notify(message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
            return 0;
        case WM_KEYDOWN:
            if (lines_.empty()) return 0;
            if (const auto row = rowForKey(wParam)) pick(*row);
            return 0;
        case WM_CHAR:
            if (const auto row = rowStartingWith(wParam)) pick(*row);
            return 0;
        case WM_LBUTTONDOWN:
            if (GetFocus() != hwnd_) SetFocus(hwnd_);
            SetCapture(hwnd_);
            pick(rowAt(GET_Y_LPARAM(lParam)), true);
            return 0;
        case WM_MOUSEMOVE:
            if ((wParam & MK_LBUTTON) && GetCapture() == hwnd_) pick(rowAt(GET_Y_LPARAM(lParam)));
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == hwnd_) ReleaseCapture();
            return 0;
        case WM_LBUTTONDBLCLK: {
            const int row = rowAt(GET_Y_LPARAM(lParam));
            if (row < 0) return 0;
            pick(row);
            if (notify_) notify(LBN_DBLCLK);
            return 0;
        }
        case WM_VSCROLL: scroll(wParam); return 0;
        case WM_MOUSEWHEEL: wheel(GET_WHEEL_DELTA_WPARAM(wParam)); return 0;
        default: return DefWindowProcA(hwnd_, message, wParam, lParam);
    }
}

// No exception leaves a window procedure: a list the memory cannot hold says so, as the system's does.
LRESULT CALLBACK listBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* box = new (std::nothrow) ListBox(hwnd, static_cast<DWORD>(create->style));
        if (!box) return FALSE;
        SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(box));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    ListBox* box = boxOf(hwnd);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, 0, 0);
        delete box;
    }
    if (!box || message == WM_NCDESTROY) return DefWindowProcA(hwnd, message, wParam, lParam);
    try {
        return box->handle(message, wParam, lParam);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), LBN_ERRSPACE), reinterpret_cast<LPARAM>(hwnd));
    return LB_ERRSPACE;
}

}  // namespace

void ShimRegisterListBox(HINSTANCE instance) {
    static std::set<HINSTANCE> registered;
    if (!registered.insert(instance).second) return;
    WNDCLASSA list{};
    list.style = CS_DBLCLKS;
    list.lpfnWndProc = listBoxProcedure;
    list.cbWndExtra = sizeof(ListBox*);
    list.hInstance = instance;
    list.hCursor = LoadCursor(nullptr, IDC_ARROW);
    list.lpszClassName = kClassName;
    RegisterClassA(&list);
}
