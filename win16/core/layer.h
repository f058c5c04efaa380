// The one instance of the layer: the handle tables, the objects behind every handle, and the
// message queue.
//
// Everything here runs on the one thread of the message loop. Windows, display contexts and
// GDI objects are looked up by handle on every call; a handle that names nothing makes the
// call fail quietly, as on Windows.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QEvent;
class QMenuBar;

namespace win16 {

// Maps 16-bit handles to owned objects. Slot numbers are handed out in rising order and
// reused only after the whole range has wrapped, so that a stale handle (a destroyed form kept
// in a variable) does not soon name a new window.
template <typename Handle, typename Object>
class HandleTable {
public:
    Handle add(std::unique_ptr<Object> object) {
        for (int tries = 0; tries < 0xFFFF; ++tries) {
            next_ = next_ == 0xFFFF ? 1 : next_ + 1;
            if (!objects_.contains(next_)) {
                objects_.emplace(next_, std::move(object));
                return fromSlot(next_);
            }
        }
        return nullptr;
    }
    Object* get(Handle handle) const {
        auto it = objects_.find(slotOf(handle));
        return it == objects_.end() ? nullptr : it->second.get();
    }
    std::unique_ptr<Object> remove(Handle handle) {
        auto it = objects_.find(slotOf(handle));
        if (it == objects_.end()) return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }
    template <typename F>
    void forEach(F f) const {
        for (auto& [slot, object] : objects_) f(fromSlot(slot), *object);
    }
    static Handle fromSlot(uint16_t slot) { return reinterpret_cast<Handle>(static_cast<uintptr_t>(slot)); }
    static uint16_t slotOf(Handle handle) {
        auto value = reinterpret_cast<uintptr_t>(handle);
        return value > 0xFFFF ? 0 : static_cast<uint16_t>(value);
    }

private:
    std::map<uint16_t, std::unique_ptr<Object>> objects_;
    uint16_t next_ = 0;
};

template <typename Handle>
uint16_t slotOf(Handle handle) {
    return HandleTable<Handle, int>::slotOf(handle);
}

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HICON icon = nullptr;
    HBRUSH background = nullptr;
    std::string menuName;
    bool control = false;  // one of the layer's control classes: each window a widget of its own
};

class Surface;

enum class WindowKind { TopLevel, Child, Control };

struct Window {
    HWND handle = nullptr;
    const WindowClass* windowClass = nullptr;
    WNDPROC proc = nullptr;
    DLGPROC dialogProc = nullptr;  // set for forms made by CreateDialogIndirect
    WindowKind kind = WindowKind::TopLevel;
    DWORD style = 0;
    int id = 0;
    HWND parent = nullptr;  // children and controls
    HWND owner = nullptr;   // top-level windows
    std::string text;       // caption of windows that have no text-bearing widget
    QPointer<QWidget> outer;   // the whole window: top-level container, or the control itself
    QPointer<Surface> surface; // the client area of windows that draw through GDI
    QPointer<QMenuBar> menuBar;
    QRegion invalid;           // the area WM_PAINT has yet to repaint, client pixels
    bool eraseNeeded = false;
    bool everShown = false;
    int defaultId = 0;        // forms: the default push button, 0 for none
    RECT reportedRect{};      // the window rectangle last reported by WM_MOVE / WM_SIZE
    bool reported = false;
    std::vector<HWND> children;  // in creation order, which is also the tab order
};

enum class GdiKind { Pen, Brush, Font };
struct GdiObject {
    GdiKind kind = GdiKind::Brush;
    COLORREF color = 0;
    int style = 0;  // pen style
    int width = 1;  // pen width
    bool hollow = false;
    bool stock = false;
};

struct DeviceContext {
    HWND window = nullptr;
    bool forPaint = false;
    QRegion clip;  // empty: the whole client area
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF backColor = RGB(255, 255, 255);
    int backMode = OPAQUE;
};

struct LoadedResource {
    const BYTE* data = nullptr;  // the resource's bytes in its image
    int loads = 0;
    int locks = 0;
};

// An input event taken from Qt and queued as a Windows message; DefWindowProc hands it on to
// the widget it was meant for.
struct PendingInput {
    std::unique_ptr<QEvent> event;
    QPointer<QObject> receiver;
};

struct QueuedMessage {
    MSG msg{};
    std::shared_ptr<PendingInput> input;  // for input messages
};

// The message queue and what the loop keeps between its calls; user/queue.cpp works it.
// A queued input message carries the number of its kept event in MSG::lPrivate.
struct MessageQueue {
    // The message last taken off the queue, through which TranslateMessage and IsDialogMessage
    // read the key event behind it and DispatchMessage finds the event to hand on.
    struct Retrieved {
        DWORD id = 0;
        std::shared_ptr<PendingInput> input;
    };
    // A message being dispatched, and its input until DefWindowProc hands that on.
    struct Dispatch {
        HWND hwnd = nullptr;
        UINT message = 0;
        std::shared_ptr<PendingInput> input;
    };

    std::deque<QueuedMessage> messages;  // posted and input messages, oldest first
    DWORD lastInputId = 0;               // the number given to the input queued last
    bool quitPosted = false;
    int quitCode = 0;
    Retrieved retrieved;
    std::vector<Dispatch> dispatching;  // innermost last
    int depth = 0;                      // nesting of dispatched and sent messages
    bool redelivering = false;          // what Qt makes of a kept event passes the filter while it is handed on
};

class Layer {
public:
    static Layer& get();

    HandleTable<HWND, Window> windows;
    HandleTable<HDC, DeviceContext> contexts;
    HandleTable<HGDIOBJ, GdiObject> gdiObjects;
    HandleTable<HGLOBAL, LoadedResource> resources;
    HandleTable<HICON, QIcon> icons;
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::vector<HGDIOBJ> stockObjects;  // by stock object number
    QFont systemFont;
    int systemFontAscent = 13;

    MessageQueue queue;
    std::vector<QPointer<QWidget>> doomed;  // widgets of destroyed windows, deleted when idle
    HWND focus = nullptr;
    // The top-level window the program last gave the keyboard, by showing it or by SetFocus.
    // A window the window system has not shown yet is activated once it is, if it still is
    // the one wanted: the program's later SetFocus on another window wins, as on Windows,
    // where both happen at once.
    HWND wantedActive = nullptr;
    // The cursor SetCursor showed last, as GetCursor gives it: the arrow until then.
    HCURSOR cursor = LoadCursor(nullptr, IDC_ARROW);

    Window* window(HWND h) const { return windows.get(h); }
    const WindowClass* findClass(LPCSTR name) const;
    HWND handleOf(const QObject* object) const;  // the window a widget belongs to
    void purgeDoomed();

private:
    Layer() = default;
    void init();
    void initFont();
    void initStockObjects();
};

// Client-area widget of a window that draws through GDI: it shows a backing image that
// display contexts draw into at any time, and reports exposes and resizes as invalid areas.
class Surface : public QWidget {
public:
    Surface(HWND owner, QWidget* parent);
    QImage image;
    // Brings the backing image to the widget's size, keeping what it shows; new pixels get
    // the class background. Returns the area that is new.
    QRegion syncImage();

protected:
    bool focusNextPrevChild(bool) override { return false; }  // Tab is the form's to handle
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HWND owner_;
};

}  // namespace win16
