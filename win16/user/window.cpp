// Windows: creation, destruction, showing, moving, text, focus, invalid areas and the
// default window procedure.
//
// A top-level window is a Qt window holding an optional menu bar above a Surface, its client
// area. WS_POPUP windows are Qt windows of their own, parented to their owner's window so that
// they stay above it and go with it, placed in screen pixels and never clipped to it. Child
// windows and controls are widgets inside their parent's client area, at client pixels.
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMoveEvent>
#include <QIcon>
#include <QVBoxLayout>
#include <QWindow>

#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

namespace {

constexpr int kDefaultX = 40, kDefaultY = 40, kDefaultWidth = 640, kDefaultHeight = 480;

// The window manager's frame around a top-level window, as margins. While the frame window is
// still being made, the window system can report one smaller than the window inside it (a
// 1 x 1 frame at the corner of the screen): that is no frame yet, and reads as none.
QMargins frameOf(const QWidget& top) {
    const QRect outer = top.frameGeometry(), inner = top.geometry();
    const QMargins m(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
    return m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 ? QMargins() : m;
}

QSize frameSizeOf(const QWidget& top) {
    const QMargins m = frameOf(top);
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The Qt window of a top-level window. It reports moves, and turns the window manager's
// close button into WM_CLOSE for the window procedure to decide.
class TopLevel : public QWidget {
public:
    TopLevel(HWND hwnd, QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags), hwnd_(hwnd) {
        setProperty("win16.hwnd", slotOf(hwnd));
    }
    QSize outerSize;  // the size asked for, frame included; none for a form, whose size is its inside

protected:
    bool focusNextPrevChild(bool) override { return false; }  // Tab is the form's to handle
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) takeTheKeyboardUnlessAForm();
        return QWidget::event(event);
    }
    void moveEvent(QMoveEvent*) override {
        fitFrame();
        if (Window* w = Layer::get().window(hwnd_)) reportGeometry(*w, false);
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (Layer::get().window(hwnd_)) PostMessage(hwnd_, WM_CLOSE, 0, 0);
    }

private:
    // A window that is no form keeps the keyboard itself when the user makes it active (its
    // menu bar clicked), as Windows' default window procedure has it: not a button of it
    // clicked some time before, where Space would press it again. A form gives it back to the
    // control that had it; and where the program or a closing box gave the keyboard to one of
    // this window's controls, it stays there.
    void takeTheKeyboardUnlessAForm() {
        Window* w = Layer::get().window(hwnd_);
        if (!w || !w->surface || w->dialogProc || w->windowClass->name == "#32770") return;
        const HWND focus = Layer::get().focus;
        if (focus == hwnd_ || isDescendant(hwnd_, focus)) return;
        w->surface->setFocus(Qt::ActiveWindowFocusReason);
        Layer::get().focus = hwnd_;
    }
    // Once the window manager has put its frame around the window, shrink the inside so that
    // the whole window keeps the size the program asked for.
    // The owned windows made before, placed from a client area that had no frame above it
    // yet, move down and right with it, as if the frame had been there from the start.
    void fitFrame() {
        if (fitted_ || !outerSize.isValid()) return;
        const QMargins frame = frameOf(*this);
        if (frame.isNull()) return;
        fitted_ = true;
        resize((outerSize - frameSizeOf(*this)).expandedTo(QSize(0, 0)));
        const QPoint shift(frame.left(), frame.top());
        Layer::get().windows.forEach([&](HWND, Window& owned) {
            if (owned.owner == hwnd_ && owned.outer) owned.outer->move(owned.outer->pos() + shift);
        });
    }
    HWND hwnd_;
    bool fitted_ = false;
};

// The window system says part of a top-level window must be drawn again: every window in it
// that draws through GDI gets WM_PAINT, as on Windows.
class ExposeWatch : public QObject {
public:
    ExposeWatch(HWND hwnd, QObject* parent) : QObject(parent), hwnd_(hwnd) {}

protected:
    bool eventFilter(QObject* window, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(window)->isExposed()) {
            invalidateTree(hwnd_);
            if (Layer::get().wantedActive == hwnd_) static_cast<QWindow*>(window)->requestActivate();
        }
        return false;
    }

private:
    static void invalidateTree(HWND hwnd) {
        Window* w = Layer::get().window(hwnd);
        if (!w) return;
        if (w->surface) invalidate(*w, QRegion(w->surface->rect()), true);
        for (HWND child : w->children) invalidateTree(child);
    }
    HWND hwnd_;
};

Qt::WindowFlags topLevelFlags(DWORD style, bool owned) {
    bool caption = (style & WS_CAPTION) == WS_CAPTION;
    if (!(style & WS_POPUP)) return Qt::Window;
    if (caption) return Qt::Dialog;
    return (owned ? Qt::Tool : Qt::Window) | Qt::FramelessWindowHint;
}

QWidget* ownerWidget(HWND owner) {
    Window* o = Layer::get().window(topLevelOf(owner));
    return o ? o->outer.data() : nullptr;
}

void buildTopLevel(Window& w, const CREATESTRUCT& cs, HMENU menu) {
    auto* top = new TopLevel(w.handle, ownerWidget(w.owner), topLevelFlags(w.style, w.owner != nullptr));
    auto* layout = new QVBoxLayout(top);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setSpacing(0);
    // A bordered window without a caption gets its one-pixel frame from the layer.
    bool ownBorder = (w.style & WS_POPUP) && (w.style & WS_CAPTION) == WS_BORDER;
    layout->setContentsMargins(ownBorder ? 1 : 0, ownBorder ? 1 : 0, ownBorder ? 1 : 0, ownBorder ? 1 : 0);
    if (ownBorder) {
        top->setAutoFillBackground(true);
        QPalette p = top->palette();
        p.setColor(QPalette::Window, Qt::black);
        top->setPalette(p);
    }
    LPCSTR menuName = menu ? nullptr : (w.windowClass->menuName.empty() ? nullptr : w.windowClass->menuName.c_str());
    if (menuName && !(w.style & WS_CHILD)) {
        w.menuBar = buildMenuBar(w.handle, menuName, top);
        if (w.menuBar) layout->addWidget(w.menuBar);
    }
    w.surface = new Surface(w.handle, top);
    layout->addWidget(w.surface, 1);
    w.outer = top;
    top->setWindowTitle(fromAnsi(cs.lpszName ? cs.lpszName : ""));
    if (w.windowClass->icon) top->setWindowIcon(iconOf(w.windowClass->icon));
    int x = cs.x == static_cast<int16_t>(CW_USEDEFAULT) ? kDefaultX : cs.x;
    int y = cs.y == static_cast<int16_t>(CW_USEDEFAULT) ? kDefaultY : cs.y;
    int cx = cs.cx == static_cast<int16_t>(CW_USEDEFAULT) ? kDefaultWidth : cs.cx;
    int cy = cs.cy == static_cast<int16_t>(CW_USEDEFAULT) ? kDefaultHeight : cs.cy;
    top->outerSize = QSize(std::max(cx, 0), std::max(cy, 0));
    top->move(x, y);
    top->resize(top->outerSize);
    w.surface->syncImage();
}

void buildChild(Window& w, const CREATESTRUCT& cs, QWidget* parent) {
    if (w.kind == WindowKind::Control) {
        w.outer = createControlWidget(w, cs, parent);
    } else {
        w.surface = new Surface(w.handle, parent);
        w.outer = w.surface.data();
    }
    if (!w.outer) return;
    w.outer->setGeometry(cs.x, cs.y, std::max<int>(cs.cx, 0), std::max<int>(cs.cy, 0));
    if (w.surface) w.surface->syncImage();
    w.outer->setVisible(false);
}

void forgetTree(HWND hwnd) {
    auto& layer = Layer::get();
    Window* w = layer.window(hwnd);
    if (!w) return;
    for (HWND child : w->children) forgetTree(child);
    if (layer.focus == hwnd) layer.focus = nullptr;
    layer.doomed.push_back(w->outer);
    layer.windows.remove(hwnd);
}

void sendDestroy(HWND hwnd) {
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    if (Window* w = Layer::get().window(hwnd)) {
        auto children = w->children;
        for (HWND child : children) sendDestroy(child);
    }
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
}

}  // namespace

namespace {

// Makes the top-level window the active one: at once when the window system shows it already,
// else as soon as it does (ExposeWatch), unless the program has wanted another since.
void activate(Window& top) {
    Layer::get().wantedActive = top.handle;
    QWindow* native = top.outer->windowHandle();
    if (native && native->isExposed()) top.outer->activateWindow();
}

// Gives the window the keyboard, its own top-level window first; false when it cannot take it.
bool placeFocus(HWND hwnd, Qt::FocusReason reason) {
    Window* w = Layer::get().window(hwnd);
    if (!w || !w->outer) return false;
    QWidget* target = w->outer->focusProxy() ? w->outer->focusProxy() : clientWidget(*w);
    Window* top = Layer::get().window(topLevelOf(hwnd));
    if (top && top->outer && top->outer->isVisible()) activate(*top);
    target->setFocus(reason);
    Layer::get().focus = hwnd;
    return true;
}

}  // namespace

void giveFocusBack(HWND hwnd) { placeFocus(hwnd, Qt::ActiveWindowFocusReason); }

void keepInsideSize(HWND hwnd) {
    Window* w = Layer::get().window(hwnd);
    if (auto* top = w ? dynamic_cast<TopLevel*>(w->outer.data()) : nullptr) top->outerSize = QSize();
}

int copyText(std::string_view text, LPSTR buffer, int count) {
    if (!buffer || count <= 0) return 0;
    int n = std::min<int>(static_cast<int>(text.size()), count - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = '\0';
    return n;
}

HWND topLevelOf(HWND hwnd) {
    Window* w = Layer::get().window(hwnd);
    while (w && w->kind != WindowKind::TopLevel) w = Layer::get().window(w->parent);
    return w ? w->handle : nullptr;
}

bool isDescendant(HWND ancestor, HWND hwnd) {
    Window* w = Layer::get().window(hwnd);
    while (w && w->kind != WindowKind::TopLevel) {
        if (w->parent == ancestor) return true;
        w = Layer::get().window(w->parent);
    }
    return false;
}

QWidget* clientWidget(const Window& w) { return w.surface ? static_cast<QWidget*>(w.surface.data()) : w.outer.data(); }

QRect windowRectOf(const Window& w) {
    if (!w.outer) return {};
    if (w.kind == WindowKind::TopLevel) return w.outer->geometry().marginsAdded(frameOf(*w.outer));
    return QRect(w.outer->mapToGlobal(QPoint(0, 0)), w.outer->size());
}

QPoint clientOriginOnScreen(const Window& w) {
    QWidget* client = clientWidget(w);
    return client ? client->mapToGlobal(QPoint(0, 0)) : QPoint();
}

void invalidate(Window& w, const QRegion& region, bool erase) {
    if (!w.surface) return;
    QRegion area = region.intersected(w.surface->rect());
    if (area.isEmpty()) return;
    w.invalid += area;
    w.eraseNeeded = w.eraseNeeded || erase;
}

void reportGeometry(Window& w, bool force) {
    if (!w.everShown || !w.outer || w.kind == WindowKind::Control) return;
    HWND hwnd = w.handle;
    RECT now = toRECT(windowRectOf(w));
    RECT before = w.reportedRect;
    bool first = force || !w.reported;
    w.reportedRect = now;
    w.reported = true;
    bool resized = first || now.right - now.left != before.right - before.left ||
                   now.bottom - now.top != before.bottom - before.top;
    bool moved = first || now.left != before.left || now.top != before.top;
    if (resized) {
        QWidget* client = clientWidget(w);
        SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client->width(), client->height()));
    }
    Window* still = Layer::get().window(hwnd);
    if (moved && still) {
        QPoint origin = still->kind == WindowKind::TopLevel ? clientOriginOnScreen(*still)
                                                           : still->outer->pos();
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x(), origin.y()));
    }
}

LRESULT defaultPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
}

}  // namespace win16

using namespace win16;

HWND WINAPI CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                         int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, void FAR* lpParam) {
    auto& layer = Layer::get();
    const WindowClass* cls = layer.findClass(lpClassName);
    if (!cls) return nullptr;
    bool child = (dwStyle & WS_CHILD) && !(dwStyle & WS_POPUP);
    Window* parent = layer.window(hWndParent);
    if (child && !parent) return nullptr;

    auto owned = std::make_unique<Window>();
    Window& w = *owned;
    w.windowClass = cls;
    w.proc = cls->proc;
    w.style = dwStyle & ~WS_VISIBLE;
    w.kind = !child ? WindowKind::TopLevel : cls->control ? WindowKind::Control : WindowKind::Child;
    w.text = lpWindowName ? lpWindowName : "";
    if (child) {
        w.parent = hWndParent;
        w.id = static_cast<int>(reinterpret_cast<uintptr_t>(hMenu));
    } else {
        w.owner = topLevelOf(hWndParent);
    }
    HWND hwnd = layer.windows.add(std::move(owned));
    if (!hwnd) return nullptr;
    w.handle = hwnd;
    if (child) parent->children.push_back(hwnd);

    CREATESTRUCT cs{lpParam, hInstance, hMenu, hWndParent,
                    static_cast<int16_t>(nHeight), static_cast<int16_t>(nWidth),
                    static_cast<int16_t>(y), static_cast<int16_t>(x),
                    dwStyle, lpWindowName, lpClassName};
    if (child) buildChild(w, cs, clientWidget(*parent));
    else buildTopLevel(w, cs, child ? nullptr : hMenu);
    if (!w.outer) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0 ||
        SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, SW_SHOWNORMAL);
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    auto& layer = Layer::get();
    Window* w = layer.window(hWnd);
    if (!w) return FALSE;
    std::vector<HWND> owned;
    layer.windows.forEach([&](HWND h, Window& other) {
        if (other.owner == hWnd) owned.push_back(h);
    });
    for (HWND h : owned) DestroyWindow(h);
    if ((w = layer.window(hWnd)) == nullptr) return TRUE;
    if (w->outer) w->outer->hide();
    sendDestroy(hWnd);
    if ((w = layer.window(hWnd)) == nullptr) return TRUE;
    if (Window* parent = layer.window(w->parent)) std::erase(parent->children, hWnd);
    forgetTree(hWnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) { return Layer::get().window(hWnd) ? TRUE : FALSE; }

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) { return isDescendant(hWndParent, hWnd) ? TRUE : FALSE; }

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    Window* w = Layer::get().window(hWnd);
    if (!w || !w->outer) return FALSE;
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE) {
        w->style &= ~WS_VISIBLE;
        w->outer->hide();
        return wasVisible;
    }
    w->style |= WS_VISIBLE;
    // The window manager would make a window active as it maps it, even when the program has
    // given the keyboard elsewhere since; the layer activates it itself (activate()).
    if (w->kind == WindowKind::TopLevel) w->outer->setAttribute(Qt::WA_ShowWithoutActivating);
    switch (nCmdShow) {
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: w->outer->showMinimized(); break;
        case SW_SHOWMAXIMIZED: w->outer->showMaximized(); break;
        case SW_RESTORE: w->outer->showNormal(); break;
        default: w->outer->show(); break;
    }
    bool activating = nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != SW_SHOWMINNOACTIVE;
    if (w->kind == WindowKind::TopLevel && activating) {
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->outer->raise();
        activate(*w);
    }
    if (!w->everShown) {
        w->everShown = true;
        if (w->kind == WindowKind::TopLevel && w->outer->windowHandle())
            w->outer->windowHandle()->installEventFilter(new ExposeWatch(hWnd, w->outer));
        if (w->surface) {
            w->surface->syncImage();
            invalidate(*w, QRegion(w->surface->rect()), true);
        }
        reportGeometry(*w, true);
    }
    return wasVisible;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    Window* w = Layer::get().window(hWnd);
    if (!w || !(w->style & WS_VISIBLE)) return FALSE;
    for (Window* p = Layer::get().window(w->parent); p; p = Layer::get().window(p->parent))
        if (!(p->style & WS_VISIBLE)) return FALSE;
    return TRUE;
}

void WINAPI UpdateWindow(HWND hWnd) {
    Window* w = Layer::get().window(hWnd);
    if (w && !w->invalid.isEmpty()) SendMessage(hWnd, WM_PAINT, 0, 0);
}

BOOL WINAPI MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    Window* w = Layer::get().window(hWnd);
    if (!w || !w->outer) return FALSE;
    nWidth = std::max(nWidth, 0);
    nHeight = std::max(nHeight, 0);
    if (w->kind == WindowKind::TopLevel) {
        QSize frame = frameSizeOf(*w->outer);
        w->outer->move(x, y);
        w->outer->resize((QSize(nWidth, nHeight) - frame).expandedTo(QSize(0, 0)));
        if (auto* top = dynamic_cast<TopLevel*>(w->outer.data())) top->outerSize = QSize(nWidth, nHeight);
    } else {
        w->outer->setGeometry(x, y, nWidth, nHeight);
    }
    if (w->surface) {
        QRegion fresh = w->surface->syncImage();
        invalidate(*w, bRepaint ? QRegion(w->surface->rect()) : fresh, true);
    }
    if (bRepaint && w->outer) w->outer->update();
    reportGeometry(*w, false);
    return TRUE;
}

void WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    Window* w = Layer::get().window(hWnd);
    *lpRect = w ? toRECT(windowRectOf(*w)) : RECT{};
}

void WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    Window* w = Layer::get().window(hWnd);
    if (!w || !lpPoint) return;
    const QPoint origin = clientOriginOnScreen(*w);
    lpPoint->x = static_cast<decltype(lpPoint->x)>(lpPoint->x + origin.x());
    lpPoint->y = static_cast<decltype(lpPoint->y)>(lpPoint->y + origin.y());
}

void WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    Window* w = Layer::get().window(hWnd);
    QWidget* client = w ? clientWidget(*w) : nullptr;
    *lpRect = client ? RECT{0, 0, static_cast<int16_t>(client->width()), static_cast<int16_t>(client->height())}
                     : RECT{};
}

HWND WINAPI GetParent(HWND hWnd) {
    Window* w = Layer::get().window(hWnd);
    if (!w) return nullptr;
    return w->kind == WindowKind::TopLevel ? w->owner : w->parent;
}

HWND WINAPI GetFocus(void) {
    auto& layer = Layer::get();
    return layer.window(layer.focus) ? layer.focus : nullptr;
}

HWND WINAPI SetFocus(HWND hWnd) {
    HWND previous = GetFocus();
    if (!placeFocus(hWnd, Qt::OtherFocusReason)) return previous;
    if (hWnd != previous) {
        notifyFocus(previous, false);
        notifyFocus(hWnd, true);
    }
    return previous;
}

void WINAPI SetWindowText(HWND hWnd, LPCSTR lpString) { SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)); }

int WINAPI GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount) {
    if (!IsWindow(hWnd)) {
        if (lpString && nMaxCount > 0) lpString[0] = '\0';
        return 0;
    }
    return static_cast<int>(SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(std::max(nMaxCount, 0)),
                                        reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLength(HWND hWnd) { return static_cast<int>(SendMessage(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    Window* w = Layer::get().window(hWnd);
    if (!w || !w->outer) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    w->style = bEnable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    w->outer->setEnabled(bEnable);
    return wasDisabled;
}

void WINAPI InvalidateRect(HWND hWnd, const RECT FAR* lpRect, BOOL bErase) {
    Window* w = Layer::get().window(hWnd);
    if (!w || !w->surface) return;
    w->surface->syncImage();
    invalidate(*w, lpRect ? QRegion(toQRect(*lpRect)) : QRegion(w->surface->rect()), bErase);
}

void WINAPI ValidateRect(HWND hWnd, const RECT FAR* lpRect) {
    Window* w = Layer::get().window(hWnd);
    if (!w) return;
    w->invalid = lpRect ? w->invalid.subtracted(QRegion(toQRect(*lpRect))) : QRegion();
    if (w->invalid.isEmpty()) w->eraseNeeded = false;
}

HMENU WINAPI GetMenu(HWND hWnd) {
    Window* w = Layer::get().window(hWnd);
    return w && w->menuBar ? reinterpret_cast<HMENU>(static_cast<uintptr_t>(slotOf(hWnd))) : nullptr;
}

LRESULT WINAPI DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Layer::get().window(hWnd);
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(hWnd); return 0;
        case WM_PAINT: return defaultPaint(hWnd);
        case WM_ERASEBKGND: eraseBackground(hWnd, reinterpret_cast<HDC>(wParam)); return 1;
        case WM_SETTEXT:
            w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
            if (w->kind == WindowKind::TopLevel && w->outer) w->outer->setWindowTitle(fromAnsi(w->text.c_str()));
            return TRUE;
        case WM_GETTEXT: return copyText(w->text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (!deliverPendingInput(hWnd, msg)) deliverMadeUpKey(hWnd, msg, wParam);
            return 0;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
        case WM_MOUSEWHEEL: deliverPendingInput(hWnd, msg); return 0;
        default: return 0;
    }
}
