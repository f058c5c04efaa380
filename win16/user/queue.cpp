// The message queue and loop: GetMessage, PeekMessage, PostMessage, SendMessage,
// TranslateMessage, DispatchMessage, PostQuitMessage.
//
// Qt delivers keyboard and mouse events straight to widgets. So that a program can look at
// every input message before a control sees it (IsDialogMessage), an application-wide filter
// takes each input event meant for one of our windows, keeps a copy and posts the matching
// Windows message instead. DispatchMessage hands the message to the window procedure, and
// DefWindowProc finally passes the kept event on to the widget.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

namespace {

// Carries input from Qt to the program and back again. The event filter clones each key and mouse
// event for a known window and queues it with a message; takeNextMessage offers queued messages
// first, then quit, then painting. DispatchMessage puts the kept event on the dispatching stack
// while the window procedure runs, and deliverPendingInput sends it from there to its widget. A
// number in lPrivate ties a copied MSG to its event, and only the message last removed can be
// matched. The redelivering flag and the depth count are shared by nested loops and calls, so each
// use restores them.
struct KeyMap {
    int qt;
    int vk;
};
// Searched in both directions, and the first match wins, so the order matters: VK_TAB becomes
// Key_Tab rather than Key_Backtab, and VK_RETURN becomes Key_Return rather than Key_Enter.
constexpr KeyMap kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},  {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},     {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},    {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},        {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},          {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},  {Qt::Key_Delete, VK_DELETE},
};

// Each button's release and double-click messages follow its press by one and two, so
// WM_RBUTTONDOWN + 1 is WM_RBUTTONUP. Buttons other than right and middle count as left.
UINT mouseMessage(const QMouseEvent& e) {
    UINT base = e.button() == Qt::RightButton ? WM_RBUTTONDOWN
                : e.button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                                                  : WM_LBUTTONDOWN;
    switch (e.type()) {
        case QEvent::MouseButtonPress: return base;
        case QEvent::MouseButtonRelease: return base + 1;
        case QEvent::MouseButtonDblClick: return base + 2;
        default: return WM_MOUSEMOVE;
    }
}

LPARAM clientPoint(HWND hwnd, QObject* receiver, QPointF local) {
    Window* w = Layer::get().window(hwnd);
    QWidget* from = qobject_cast<QWidget*>(receiver);
    QWidget* to = w ? clientWidget(*w) : nullptr;
    QPoint p = local.toPoint();
    // The receiver may be an inner widget with its own origin, so the point goes through screen
    // coordinates to reach the client area's.
    if (from && to && from != to) p = to->mapFromGlobal(from->mapToGlobal(p));
    return MAKELPARAM(p.x(), p.y());
}

// Installed on the application, it sees an event before the receiver does; returning true keeps
// the event from going any further.
class InputFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            // Only a widget that belongs to one of our windows changes the record; for others the
            // last focus stays. The event itself goes on.
            if (HWND h = Layer::get().handleOf(receiver)) Layer::get().focus = h;
            return false;
        }
        // Qt passes native input to a window object first and then to a widget. Only the second is
        // taken, or one event would be handled at both stops.
        if (!receiver->isWidgetType()) return false;
        // While a kept event is handed on, what Qt makes of it passes. Input from the window
        // system is queued all the same: the program may be busy with the kept event for a
        // while (waiting for the folder, painting meanwhile), and nothing reaches a control
        // before the program takes it from the queue.
        if (Layer::get().queue.redelivering && !event->spontaneous()) return false;
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: return takeKey(receiver, static_cast<QKeyEvent*>(event));
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove: return takeMouse(receiver, static_cast<QMouseEvent*>(event));
            case QEvent::Wheel: return takeWheel(receiver, static_cast<QWheelEvent*>(event));
            default: return false;
        }
    }

private:
    static bool takeKey(QObject* receiver, QKeyEvent* e) {
        HWND h = Layer::get().handleOf(receiver);
        if (!h) return false;
        bool alt = e->modifiers() & Qt::AltModifier;
        bool press = e->type() == QEvent::KeyPress;
        // Keys pressed with Alt held use the WM_SYS messages, as on Windows.
        UINT message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        // The low word is a repeat count of 1, bits 16 to 23 the scan code, bit 30 says the key
        // was down before and bit 31 that it is being released. Scan code 0x1E gives 0x001E0001 on
        // the first press and 0xC01E0001 on release.
        LPARAM flags = 1 | (static_cast<LPARAM>(e->nativeScanCode() & 0xFF) << 16) |
                       (e->isAutoRepeat() ? LPARAM(1) << 30 : 0) | (press ? 0 : LPARAM(3) << 30);
        // The event is cloned because Qt's own ends with its delivery, long before the program
        // takes the message. A key without a virtual code is queued with 0, so its text still
        // reaches the control.
        postInput(h, message, static_cast<WPARAM>(virtualKeyOf(e->key())), flags, e->clone(), receiver);
        return true;
    }
    static bool takeMouse(QObject* receiver, QMouseEvent* e) {
        HWND h = Layer::get().handleOf(receiver);
        if (!h) return false;
        postInput(h, mouseMessage(*e), 0, clientPoint(h, receiver, e->position()), e->clone(), receiver);
        return true;
    }
    static bool takeWheel(QObject* receiver, QWheelEvent* e) {
        HWND h = Layer::get().handleOf(receiver);
        if (!h) return false;
        // The turn goes in the high word as 16 bits: -120 becomes 0xFF88, so wParam is 0xFF880000.
        postInput(h, WM_MOUSEWHEEL, static_cast<WPARAM>(e->angleDelta().y() & 0xFFFF) << 16,
                  clientPoint(h, receiver, e->position()), e->clone(), receiver);
        return true;
    }
};

// A window filter also lets through messages for its descendants, and no window means every
// message. A range of 0 to 0 means no limit.
bool inFilter(const MSG& m, HWND hwnd, UINT low, UINT high) {
    if (hwnd && m.hwnd != hwnd && !isDescendant(hwnd, m.hwnd)) return false;
    if (low == 0 && high == 0) return true;
    return m.message >= low && m.message <= high;
}

// Paint messages are never queued but worked out from the invalid regions when nothing else is
// waiting, so many invalidations lead to one WM_PAINT.
HWND paintCandidate(HWND filter) {
    HWND found = nullptr;
    Layer::get().windows.forEach([&](HWND h, Window& w) {
        // The walk cannot be broken off, so once a window is found the rest are passed over.
        if (found || w.invalid.isEmpty() || !w.surface || !w.surface->isVisible()) return;
        if (filter && h != filter && !isDescendant(filter, h)) return;
        found = h;
    });
    return found;
}

void wakeLoop() {
    // Our queue is not Qt's: without this, a loop asleep waiting for Qt events would not notice a
    // new message.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

}  // namespace

int qtKeyOf(int vk) {
    // Digits and capital letters have the same codes in Qt and Windows.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return vk;
    if (vk >= VK_F1 && vk < VK_F1 + 12) return Qt::Key_F1 + (vk - VK_F1);
    for (auto k : kKeys)
        if (k.vk == vk) return k.qt;
    return 0;
}

int virtualKeyOf(int qtKey) {
    if ((qtKey >= '0' && qtKey <= '9') || (qtKey >= 'A' && qtKey <= 'Z')) return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey < Qt::Key_F1 + 12) return VK_F1 + (qtKey - Qt::Key_F1);
    for (auto k : kKeys)
        if (k.qt == qtKey) return k.vk;
    return 0;
}

bool shiftHeld(const MSG& msg) {
    const auto& last = Layer::get().queue.retrieved;
    // A message holds no modifier state, so it is read from the kept event, which is at hand only
    // for the message last removed. A posted message has no input and gives false.
    if (msg.lPrivate != last.id || !last.input) return false;
    auto* key = dynamic_cast<QKeyEvent*>(last.input->event.get());
    return key && (key->modifiers() & Qt::ShiftModifier || key->key() == Qt::Key_Backtab);
}

bool movedByUser(const QFocusEvent& event) {
    switch (event.reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason: return true;
        default: return false;  // SetFocus, activation, a box, a window going away
    }
}

void installInputFilter() { qApp->installEventFilter(new InputFilter(qApp)); }

// Takes ownership of the event; the receiver is only referred to and may be gone by the time of
// delivery.
void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, QEvent* event, QObject* receiver) {
    auto& queue = Layer::get().queue;
    if (++queue.lastInputId == 0) ++queue.lastInputId;  // 0 marks a message without input
    QueuedMessage q;
    q.msg = MSG{hwnd, message, wParam, lParam, 0, {}, queue.lastInputId};
    q.input = std::make_shared<PendingInput>();
    q.input->event.reset(event);
    q.input->receiver = receiver;
    queue.messages.push_back(std::move(q));
}

bool deliverPendingInput(HWND hwnd, UINT message) {
    auto& queue = Layer::get().queue;
    // Searched from the innermost dispatch outward, as a procedure may have started a nested loop
    // that dispatches the same kind of message.
    for (auto it = queue.dispatching.rbegin(); it != queue.dispatching.rend(); ++it) {
        if (it->hwnd != hwnd || it->message != message || !it->input) continue;
        // Taken out of the entry before sending, so that a second call during the same dispatch
        // does not deliver the event twice.
        auto input = std::exchange(it->input, nullptr);
        if (!input->receiver) return false;
        // Sending passes through the application's filter again, which would queue the event anew
        // without this flag. The old value is put back because deliveries can nest.
        bool saved = std::exchange(queue.redelivering, true);
        QCoreApplication::sendEvent(input->receiver, input->event.get());
        queue.redelivering = saved;
        return true;
    }
    return false;
}

bool deliverMadeUpKey(HWND hwnd, UINT message, WPARAM vk) {
    // A key message the program made itself: give the control a key event of its own.
    if (message != WM_KEYDOWN && message != WM_KEYUP) return false;
    Window* w = Layer::get().window(hwnd);
    int key = qtKeyOf(static_cast<int>(vk));
    if (!w || !w->outer || key == 0) return false;
    QString text;
    // Controls insert an event's text, not its key code. No modifier is given, so 'A' types a
    // small "a".
    if (key >= 'A' && key <= 'Z') text = QChar(key).toLower();
    else if ((key >= '0' && key <= '9') || key == Qt::Key_Space) text = QChar(key);
    else if (key == Qt::Key_Return) text = "\r";
    QKeyEvent event(message == WM_KEYDOWN ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, text);
    // A widget that hands its focus to an inner one expects keys there.
    QWidget* target = w->outer->focusProxy() ? w->outer->focusProxy() : w->outer.data();
    auto& queue = Layer::get().queue;
    bool saved = std::exchange(queue.redelivering, true);
    QCoreApplication::sendEvent(target, &event);
    queue.redelivering = saved;
    return true;
}

LRESULT sendNotification(HWND control, int code) {
    Window* w = Layer::get().window(control);
    if (!w || !w->parent) return 0;
    // The identifier goes in wParam, with the control in the low word of lParam and the code in
    // the high word. It is sent, not posted, so the parent has dealt with it when this returns.
    return SendMessage(w->parent, WM_COMMAND, static_cast<WPARAM>(w->id),
                       MAKELPARAM(slotOf(control), code));
}

bool takeNextMessage(MSG* msg, bool remove, bool wait, HWND hwnd, UINT low, UINT high,
                     const std::function<bool()>* stop) {
    auto& layer = Layer::get();
    auto& queue = layer.queue;
    for (;;) {
        // Only with no window procedure running, since one further up the stack could still be
        // using a widget about to be deleted. Deferred deletions are asked for by name because
        // processEvents leaves them alone.
        if (queue.depth == 0) {
            layer.purgeDoomed();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Runs the input filter, which fills the queue searched next.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
            // Messages that do not match keep their place for a later call.
            if (!inFilter(it->msg, hwnd, low, high)) continue;
            *msg = it->msg;
            if (remove) {
                // Set only on removal, so a message merely peeked at has no event to translate or
                // deliver. A message without input clears the former one here.
                queue.retrieved = MessageQueue::Retrieved{it->msg.lPrivate, std::move(it->input)};
                queue.messages.erase(it);
            }
            return true;
        }
        // Quit is a flag rather than a queue entry, so matching messages already posted are
        // handled before the loop ends.
        if (queue.quitPosted && (low == 0 || (WM_QUIT >= low && WM_QUIT <= high))) {
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, 0, {}, 0};
            if (remove) queue.quitPosted = false;
            return true;
        }
        if (low == 0 || (WM_PAINT >= low && WM_PAINT <= high)) {
            // Nothing is consumed here: the same window is offered again until its invalid region
            // is emptied.
            if (HWND h = paintCandidate(hwnd)) {
                *msg = MSG{h, WM_PAINT, 0, 0, 0, {}, 0};
                return true;
            }
        }
        // Asked before sleeping, because the events just processed may have met the condition, and
        // then nothing might come to wake the loop.
        if (!wait || (stop && (*stop)())) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (stop && (*stop)()) return false;
    }
}

void runModalLoop(const std::function<bool()>& done) {
    auto& queue = Layer::get().queue;
    // A box can open while a kept event is being delivered, for instance from a list box
    // notification. Left on, the flag would let events that do not come from the window system
    // pass the queue for as long as the box is up.
    bool saved = std::exchange(queue.redelivering, false);
    MSG msg;
    while (!done()) {
        if (!takeNextMessage(&msg, true, true, nullptr, 0, 0, &done)) continue;
        if (msg.message == WM_QUIT) {
            // Taking WM_QUIT cleared the flag, so it is set again with the same code.
            PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop ends on it
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    queue.redelivering = saved;
}

}  // namespace win16

using namespace win16;

BOOL WINAPI GetMessage(LPMSG lpMsg, HWND hWnd, UINT low, UINT high) {
    takeNextMessage(lpMsg, true, true, hWnd, low, high, nullptr);
    // Waiting without a stop condition, the call above returns only with a message, so lpMsg is
    // filled.
    return lpMsg->message != WM_QUIT;
}

BOOL WINAPI PeekMessage(LPMSG lpMsg, HWND hWnd, UINT low, UINT high, UINT remove) {
    // Never waits, yet still processes Qt's events, so a program that polls keeps receiving input.
    return takeNextMessage(lpMsg, remove & PM_REMOVE, false, hWnd, low, high, nullptr);
}

BOOL WINAPI PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& layer = Layer::get();
    if (hWnd && !layer.window(hWnd)) return FALSE;
    layer.queue.messages.push_back(QueuedMessage{MSG{hWnd, msg, wParam, lParam, 0, {}, 0}, nullptr});
    wakeLoop();
    return TRUE;
}

LRESULT WINAPI SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& layer = Layer::get();
    Window* w = layer.window(hWnd);
    if (!w || !w->proc) return 0;
    // Counted like a dispatch, so that a loop run inside the procedure puts off deletions. The
    // window is not touched after the call, as the procedure may have destroyed it.
    ++layer.queue.depth;
    LRESULT result = w->proc(hWnd, msg, wParam, lParam);
    --layer.queue.depth;
    return result;
}

void WINAPI PostQuitMessage(int nExitCode) {
    auto& queue = Layer::get().queue;
    queue.quitPosted = true;
    // A second call before the quit is taken replaces the code.
    queue.quitCode = nExitCode;
    wakeLoop();
}

BOOL WINAPI TranslateMessage(const MSG FAR* lpMsg) {
    if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN) return FALSE;
    auto& queue = Layer::get().queue;
    // Characters come from the kept event's text, so a key message the program posted itself
    // yields none.
    if (lpMsg->lPrivate != queue.retrieved.id || !queue.retrieved.input) return FALSE;
    auto* key = dynamic_cast<QKeyEvent*>(queue.retrieved.input->event.get());
    if (!key || key->text().isEmpty()) return FALSE;
    QByteArray ansi = toAnsi(key->text());
    UINT message = lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    // Pushed to the front in reverse, so they come out in order and ahead of all that is queued:
    // for two bytes, the second goes in first. Each passes through BYTE, so that 0xE9 is not
    // sign-extended.
    for (auto it = ansi.rbegin(); it != ansi.rend(); ++it)
        queue.messages.push_front(QueuedMessage{
            MSG{lpMsg->hwnd, message, static_cast<WPARAM>(static_cast<BYTE>(*it)), lpMsg->lParam, 0, {}, 0},
            nullptr});
    return TRUE;
}

LONG WINAPI DispatchMessage(const MSG FAR* lpMsg) {
    auto& layer = Layer::get();
    auto& queue = layer.queue;
    Window* w = layer.window(lpMsg->hwnd);
    if (!w || !w->proc) return 0;
    std::shared_ptr<PendingInput> input;
    // The test for 0 keeps a message without input from matching another one.
    if (lpMsg->lPrivate && lpMsg->lPrivate == queue.retrieved.id) input = queue.retrieved.input;
    // The entry stays for the length of the call, which is how deliverPendingInput finds the event
    // from within the procedure. Nested dispatches remove their own entries, so the last one is
    // this call's again afterwards.
    queue.dispatching.push_back(MessageQueue::Dispatch{lpMsg->hwnd, lpMsg->message, input});
    ++queue.depth;
    LRESULT result = w->proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    --queue.depth;
    queue.dispatching.pop_back();
    return result;
}
