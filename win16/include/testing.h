// testing.h: seams through which tests drive the layer and the program above it, without
// any Qt header: answering message boxes, typing, clicking, and reading back what a window
// shows. With windows.h it is all of the layer a program or a test may include.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace win16 {

// Replaces every message box: the handler receives owner, text, caption and type and returns
// the identifier of the button it "pressed". An empty handler restores the real box.
using MessageBoxHandler = std::function<int(HWND owner, const std::string& text,
                                            const std::string& caption, UINT type)>;
void setMessageBoxHandler(MessageBoxHandler handler);
// With no handler set, the next message box is the real one: these keys are pressed in it as
// the user would, one after the other while it stays open (VK_ codes; a letter presses the
// button it marks). What the box leaves over is dropped when it closes.
void pressKeysInNextMessageBox(std::vector<int> virtualKeys);

// The folder WinExec looks in before PATH; by default the folder of the running program.
// An empty string restores the default.
void setProgramFolder(const std::string& folder);

// The instance handle of this process, for tests that call InitProg or CreateWindow without
// going through the process entry.
HINSTANCE testInstance();

// Runs everything that is pending, as the message loop would: Qt's events, then every queued
// message, each first offered to IsDialogMessage for *dialog (when dialog is given and *dialog
// is still a window), then translated and dispatched; WM_PAINT last, when the queue is empty.
// Returns when nothing is left to do, or false if WM_QUIT was taken (its code in *exitCode).
bool pumpMessages(const HWND* dialog = nullptr, int* exitCode = nullptr);
// The same with the program's own choice: `offer` sees each message first, as the program's
// loop does, and returns true when a form took it.
using MessageOffer = std::function<bool(MSG*)>;
bool pumpMessages(const MessageOffer& offer, int* exitCode = nullptr);

// Real input, as the window system would deliver it to the widget behind a handle.
void typeText(HWND hwnd, const std::string& ansiText);  // each character as a key press
// The same for UTF-8 text, so that characters without a Windows-1252 form can be typed too.
void typeUtf8(HWND hwnd, const std::string& utf8Text);
void pressKey(HWND hwnd, int virtualKey, bool shift = false);
void click(HWND hwnd);                        // left button at the centre of the window
void clickAt(HWND hwnd, int x, int y);        // at client pixels
void doubleClickAt(HWND hwnd, int x, int y);  // at client pixels
void clickListLine(HWND listBox, int index);  // scrolls the line into view, then clicks it
void chooseMenuItem(HWND frame, UINT id);     // as if picked from the window's menu bar

// What the window shows: the client area of a window that draws through GDI, one 0x00RRGGBB
// value a pixel, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Image clientImage(HWND hwnd);
// Paints the window's widgets on the spot, as the window system does when it scrolls or
// uncovers them.
void paintNow(HWND hwnd);
// Saves a picture of the whole window (frame, menu and children included) as PNG.
bool saveScreenshot(HWND hwnd, const std::string& pngPath);

// Texts of the menu bar of a frame window, one per popup, and of the items of popup n.
std::vector<std::string> menuBarTexts(HWND frame);
std::vector<std::string> menuItemTexts(HWND frame, int popup);

// The largest picture of an icon LoadIcon gave, as 0xAARRGGBB values; empty for none.
Image iconImage(HICON icon);

// A form template made in memory, in the binary layout the resource compiler writes
// (DLGTEMPLATE and its DLGITEMTEMPLATEs), for CreateDialogIndirect. Texts are Windows-1252;
// the classes "button", "edit", "static", "listbox", "scrollbar" and "combobox" are written as
// their ordinals, any other class as its name.
//     win16::DialogTemplate form(WS_POPUP | WS_VISIBLE, 8, 8, 300, 210, "Caption");
//     form.add("button", IDOK, "OK", 75, 180, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
//     CreateDialogIndirect(instance, form.get(), owner, proc);
class DialogTemplate {
public:
    DialogTemplate(DWORD style, int x, int y, int cx, int cy, const std::string& caption = "");
    DialogTemplate& add(const std::string& className, int id, const std::string& text, int x, int y, int cx,
                        int cy, DWORD style);
    LPCDLGTEMPLATE get() const { return reinterpret_cast<LPCDLGTEMPLATE>(bytes_.data()); }
    const std::vector<BYTE>& bytes() const { return bytes_; }

private:
    void word(int value);
    void dword(DWORD value);
    void text(const std::string& ansi);
    std::vector<BYTE> bytes_;
};

// Whether the window is a top-level window, and the window that owns it.
bool isTopLevel(HWND hwnd);
HWND ownerOf(HWND hwnd);

// The layer's help window, which the Windows build does not have.
// WinExec's "Start" watches the desktop's opener of a web page for a few seconds, from the event
// loop, and shows the page itself when the opener fails at once. This waits until every such
// watch has ended, and the page is shown where the opener failed.
void settleStartedDocuments();
// The help windows open now, in which "Start" showed web pages of the current folder that no
// desktop program could show: each one's title and shown text (UTF-8), the file it shows, and
// the window itself, for tests that include Qt.
struct ShownPage {
    std::string title;
    std::string text;
    std::string file;
    QWidget* window = nullptr;
};
std::vector<ShownPage> shownPages();
void closeShownPages();  // closes every help window at once

// For the layer's own tests, which include Qt themselves: the Qt widget behind a handle.
// The widget that receives input for the window: a control itself, or a window's client area.
QWidget* widgetOf(HWND hwnd);
// The whole window: for top-level windows the Qt window, frame and menu bar included.
QWidget* outerWidgetOf(HWND hwnd);

}  // namespace win16
