// The test seams of testing.h: real Qt input sent to the widgets behind handles, and reads
// of what a window shows.
#include "testing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

// Plays the user for the layer's tests and reads back what a window shows. A handle is looked up
// in the layer and leads to a Qt widget; keys and clicks go to that widget through QTest, while
// pixels, icons and menu texts are copied out of it. pumpMessages runs the queued messages, up to
// a limit, so that their effects can be checked. A handle the layer does not know gives no input
// and an empty result.
HINSTANCE testInstance() { return processInstance(); }

namespace {

constexpr int kPumpLimit = 100000;  // a window that never validates must not hang a test

// Mouse events need another target than keys: a scroll area, such as a list, takes them on its
// viewport, and positions count from the viewport's corner.
QWidget* inputTarget(HWND hwnd) {
    Window* w = Layer::get().window(hwnd);
    if (!w || !w->outer) return nullptr;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w->outer.data())) return area->viewport();
    return clientWidget(*w);
}

// The layer's own key table; Shift+Tab is Qt's Backtab.
Qt::Key qtKey(int vk, bool shift) {
    if (vk == VK_TAB && shift) return Qt::Key_Backtab;
    const int key = qtKeyOf(vk);
    // A code without an entry in the table passes as it is, which fits letters and digits: 'A' is
    // 0x41, and so is Qt::Key_A.
    return static_cast<Qt::Key>(key ? key : vk);
}

// The text a key event carries, which is what a Qt line edit inserts. 'A' gives "a", or "A" with
// shift; a digit stays a digit even with shift, and keys not listed here give no text.
QString keyText(int vk, bool shift) {
    switch (vk) {
        case VK_TAB: return shift ? QString() : QStringLiteral("\t");
        case VK_RETURN: return QStringLiteral("\r");
        case VK_ESCAPE: return QString(QChar(0x1B));
        case VK_BACK: return QString(QChar(0x08));
        case VK_SPACE: return QStringLiteral(" ");
        default: break;
    }
    if (vk >= 'A' && vk <= 'Z') return shift ? QString(QChar(vk)) : QString(QChar(vk)).toLower();
    if (vk >= '0' && vk <= '9') return QString(QChar(vk));
    return {};
}

}  // namespace

// The focus proxy goes first because Qt passes the focus on to it; events sent straight to a
// widget skip that redirection.
QWidget* widgetOf(HWND hwnd) {
    Window* w = Layer::get().window(hwnd);
    if (!w || !w->outer) return nullptr;
    return w->outer->focusProxy() ? w->outer->focusProxy() : clientWidget(*w);
}

QWidget* outerWidgetOf(HWND hwnd) {
    Window* w = Layer::get().window(hwnd);
    return w ? w->outer.data() : nullptr;
}

namespace {

QMessageBox* openMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Presses the keys in the box once it is up, a little apart, as a user's fingers would.
void pressInBox(std::vector<int> keys, bool seen) {
    // The timer needs a running event loop, and the caller gets control back at once, so the keys
    // are asked for before the box opens. While `seen` is false the search is repeated every 40
    // ms; once a key has gone in, a missing box ends the sequence and drops the keys left.
    QTimer::singleShot(40, qApp, [keys = std::move(keys), seen]() mutable {
        QMessageBox* box = openMessageBox();
        if (!box) {
            if (!seen) pressInBox(std::move(keys), false);  // not up yet; once closed, done
            return;
        }
        const int vk = keys.front();
        keys.erase(keys.begin());
        QTest::keyClick(box, qtKey(vk, false), Qt::NoModifier);
        // The key just sent may have closed the box, so `box` is not used again and the next round
        // looks it up afresh.
        if (!keys.empty()) pressInBox(std::move(keys), true);
    });
}

}  // namespace

// The check for an empty list is needed here, as pressInBox takes the first key unchecked.
void pressKeysInNextMessageBox(std::vector<int> virtualKeys) {
    if (!virtualKeys.empty()) pressInBox(std::move(virtualKeys), false);
}

// False means WM_QUIT was taken, with its code in exitCode; true means the queue ran empty or the
// limit was reached. A message that `offer` returns true for is finished and is neither translated
// nor dispatched.
bool pumpMessages(const MessageOffer& offer, int* exitCode) {
    MSG msg;
    for (int n = 0; n < kPumpLimit && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (msg.message == WM_QUIT) {
            if (exitCode) *exitCode = static_cast<int>(msg.wParam);
            return false;
        }
        if (offer && offer(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return true;
}

// The dialog comes as a pointer to its handle, read again for each message, so it may be opened or
// destroyed while the messages run.
bool pumpMessages(const HWND* dialog, int* exitCode) {
    return pumpMessages(
        [dialog](MSG* msg) { return dialog && *dialog && IsWindow(*dialog) && IsDialogMessage(*dialog, msg); },
        exitCode);
}

// One key press a character; a character outside the BMP is one press with both halves.
static void typeString(HWND hwnd, const QString& text) {
    QWidget* target = widgetOf(hwnd);
    if (!target) return;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        const qsizetype units = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString typed = text.mid(i, units);
        i += units;
        // Qt's codes for letters are the capitals: 'a' goes out as 0x41 with the text "a".
        // Characters from 128 up keep their own code, so 'é' stays 0xE9.
        auto key = units == 2 ? Qt::Key_unknown
                              : static_cast<Qt::Key>(c.isLetterOrNumber() && c.unicode() < 128 ? c.toUpper().unicode()
                                                                                               : c.unicode());
        QTest::sendKeyEvent(QTest::Press, target, key, typed, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, key, typed, Qt::NoModifier);
    }
}

void typeText(HWND hwnd, const std::string& ansiText) {
    typeString(hwnd, fromAnsi(ansiText.c_str(), static_cast<qsizetype>(ansiText.size())));
}

void typeUtf8(HWND hwnd, const std::string& utf8Text) {
    typeString(hwnd, QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())));
}

void pressKey(HWND hwnd, int virtualKey, bool shift) {
    QWidget* target = widgetOf(hwnd);
    if (!target) return;
    Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
    QTest::sendKeyEvent(QTest::Press, target, qtKey(virtualKey, shift), keyText(virtualKey, shift), mods);
    QTest::sendKeyEvent(QTest::Release, target, qtKey(virtualKey, shift), keyText(virtualKey, shift), mods);
}

void click(HWND hwnd) {
    if (QWidget* target = inputTarget(hwnd)) QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

void clickAt(HWND hwnd, int x, int y) {
    if (QWidget* target = inputTarget(hwnd)) QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(x, y));
}

void doubleClickAt(HWND hwnd, int x, int y) {
    if (QWidget* target = inputTarget(hwnd)) QTest::mouseDClick(target, Qt::LeftButton, {}, QPoint(x, y));
}

void clickListLine(HWND listBox, int index) {
    QWidget* viewport = nullptr;
    // The rectangle is in the coordinates of the viewport handed back with it; if that stays null,
    // nothing is clicked.
    QRect line = listLineRect(listBox, index, &viewport);
    if (viewport) QTest::mouseClick(viewport, Qt::LeftButton, {}, line.center());
}

void chooseMenuItem(HWND frame, UINT id) {
    Window* w = Layer::get().window(frame);
    if (!w || !w->menuBar) return;
    // The search goes down into nested menus. An action without data is passed over, since it
    // would otherwise read as identifier 0.
    for (QAction* action : w->menuBar->findChildren<QAction*>())
        if (action->data().isValid() && action->data().toUInt() == id) {
            action->trigger();
            return;
        }
}

Image clientImage(HWND hwnd) {
    Image result;
    Window* w = Layer::get().window(hwnd);
    if (!w || !w->surface) return result;
    w->surface->syncImage();
    const QImage& image = w->surface->image;
    result.width = image.width();
    result.height = image.height();
    result.pixels.reserve(static_cast<size_t>(result.width) * result.height);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Pixels are stored row by row without alpha, so opaque red 0xFFFF0000 becomes 0x00FF0000.
        // Reading the line as QRgb requires an image of 32 bits a pixel.
        for (int x = 0; x < image.width(); ++x) result.pixels.push_back(line[x] & 0xFFFFFFu);
    }
    return result;
}

void paintNow(HWND hwnd) {
    if (QWidget* target = inputTarget(hwnd)) target->repaint();
}

bool saveScreenshot(HWND hwnd, const std::string& pngPath) {
    QWidget* outer = outerWidgetOf(hwnd);
    return outer && outer->grab().save(QString::fromStdString(pngPath), "PNG");
}

// The texts are in Windows-1252 and keep the '&' of their mnemonics.
std::vector<std::string> menuBarTexts(HWND frame) {
    std::vector<std::string> texts;
    Window* w = Layer::get().window(frame);
    if (!w || !w->menuBar) return texts;
    for (QAction* a : w->menuBar->actions()) texts.push_back(toAnsi(a->text()).toStdString());
    return texts;
}

// `popup` counts from 0 along the menu bar. A separator gives "", so positions in the result match
// those in the menu.
std::vector<std::string> menuItemTexts(HWND frame, int popup) {
    std::vector<std::string> texts;
    Window* w = Layer::get().window(frame);
    if (!w || !w->menuBar || popup < 0 || popup >= w->menuBar->actions().size()) return texts;
    QMenu* menu = w->menuBar->actions()[popup]->menu();
    if (!menu) return texts;
    for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "" : toAnsi(a->text()).toStdString());
    return texts;
}

bool isTopLevel(HWND hwnd) {
    QWidget* outer = outerWidgetOf(hwnd);
    return outer && outer->isWindow();
}

HWND ownerOf(HWND hwnd) {
    Window* w = Layer::get().window(hwnd);
    return w ? w->owner : nullptr;
}

Image iconImage(HICON icon) {
    QIcon qicon = iconOf(icon);
    QList<QSize> sizes = qicon.availableSizes();
    if (sizes.isEmpty()) return {};
    // The largest is the one with the most pixels: of 16x16 (256) and 32x32 (1024), the second.
    // Unlike clientImage, the pixels keep their alpha.
    QSize largest = *std::max_element(sizes.begin(), sizes.end(),
                                      [](QSize a, QSize b) { return a.width() * a.height() < b.width() * b.height(); });
    QImage picture = qicon.pixmap(largest).toImage().convertToFormat(QImage::Format_ARGB32);
    Image image{picture.width(), picture.height(), {}};
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) image.pixels.push_back(picture.pixel(x, y));
    return image;
}

}  // namespace win16
