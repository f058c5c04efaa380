// Calls between the layer's own parts; nothing here is part of the program's interface.
#pragma once

#include "core/layer.h"

#include <functional>
#include <span>
#include <string_view>

class QEvent;
class QIcon;
class QFocusEvent;
class QObject;

namespace win16 {

// core/layer.cpp
QColor toColor(COLORREF color);
QColor backgroundColor(const Window* w);  // the class brush's colour, white without one
QRect toQRect(const RECT& rect);
RECT toRECT(const QRect& rect);

// user/classes.cpp
// `control`: windows of the class are controls, each a widget of its own (WindowKind::Control).
void addClass(const char* name, UINT style, WNDPROC proc, HBRUSH background, bool control);
void registerBuiltInClasses();  // the control classes and the forms' class, once at start

// user/controls.cpp
void registerControlClasses();  // "edit", "button", "static"
QWidget* createControlWidget(Window& w, const CREATESTRUCT& cs, QWidget* parent);
void setDefaultLook(HWND button, bool isDefault);
bool isPushButton(HWND hwnd);
bool isEdit(HWND hwnd);
// Tells a control's form that the control gained or lost the focus (EN_ or LBN_SETFOCUS and
// KILLFOCUS), for the controls that tell it.
void notifyFocus(HWND control, bool gained);

// user/listbox.cpp
void registerListBoxClass();
QWidget* createListBox(Window& w, const CREATESTRUCT& cs, QWidget* parent);
QRect listLineRect(HWND listBox, int index, QWidget** viewport);
bool isListBox(HWND hwnd);

// user/dialog.cpp
void registerDialogClass();  // the class of the forms CreateDialogIndirect makes

// user/queue.cpp
void installInputFilter();
void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, QEvent* event, QObject* receiver);
bool deliverPendingInput(HWND hwnd, UINT message);  // DefWindowProc's part for input messages
bool deliverMadeUpKey(HWND hwnd, UINT message, WPARAM virtualKey);
// Sends a control's notification to its parent as WM_COMMAND(id, MAKELPARAM(control, code)).
LRESULT sendNotification(HWND control, int code);
// The one table of keys, read both ways: a Qt key's virtual key, and a virtual key's Qt key
// (its first, for a virtual key two Qt keys share); 0 for none.
int virtualKeyOf(int qtKey);
int qtKeyOf(int vk);
// Whether the user moved a control's focus within the program's windows (a click, a key),
// rather than a whole window being shown, activated or covered by a message box. SetFocus
// tells the form itself, at once, as Windows does; so the program's own moves (a form giving
// its first control the focus as it is made) are told too, and nothing is told twice. Giving
// the focus back after a message box is not a move: it never runs the form procedure's
// handlers on the side.
bool movedByUser(const QFocusEvent& event);
bool shiftHeld(const MSG& msg);  // Shift was down when the key of this message went down
// Runs the queue until done() is true, as a modal loop does: everything is translated and
// dispatched, nothing is offered to a form.
void runModalLoop(const std::function<bool()>& done);

// user/window.cpp
// Copies text into a caller's buffer of `count` bytes: at most count - 1 characters and the
// terminator. Returns the number of characters copied.
int copyText(std::string_view text, LPSTR buffer, int count);
void invalidate(Window& w, const QRegion& region, bool erase);
void reportGeometry(Window& w, bool force);
QRect windowRectOf(const Window& w);  // screen pixels for top-level windows, parent client for children
QPoint clientOriginOnScreen(const Window& w);
HWND topLevelOf(HWND hwnd);
QWidget* clientWidget(const Window& w);  // where children and drawing go
LRESULT defaultPaint(HWND hwnd);
bool isDescendant(HWND ancestor, HWND hwnd);
// A form's template gives the size of its inside: the window manager's frame and caption come
// around it, where a window made by CreateWindow keeps the outer size it asked for.
void keepInsideSize(HWND hwnd);
// The focus back where it was before a message box took the keyboard, without telling anyone:
// nothing moved as far as the window's procedures are concerned.
void giveFocusBack(HWND hwnd);

// user/menu.cpp
QMenuBar* buildMenuBar(HWND frame, LPCSTR menuName, QWidget* parent);

// gdi/gdi.cpp
void eraseBackground(HWND hwnd, HDC hdc);

// kernel/instance.cpp
HINSTANCE processInstance();

// kernel/resource.cpp
// The bytes of the resource of that type and name in a registered image; empty for none.
std::span<const BYTE> findResourceBytes(LPCSTR type, LPCSTR name);
// The bytes from p to the end of the registered resource that holds p; empty when no resource
// holds it (a template the program made in memory).
std::span<const BYTE> resourceBytesFrom(const void* p);
QIcon iconOf(HICON icon);

// kernel/icon.cpp
// Every picture of the group icon of that name (RT_GROUP_ICON, its RT_ICON entries); a null
// icon when there is no such group or none of its pictures can be read.
QIcon iconFromResources(LPCSTR name);

}  // namespace win16
