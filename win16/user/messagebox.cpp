// MessageBox: a real modal box, or the test seam's answer.
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "core/ansi.h"
#include "core/internal.h"
#include "testing.h"

namespace win16 {

namespace {

MessageBoxHandler& handler() {
    static MessageBoxHandler h;
    return h;
}

struct ButtonSet {
    QMessageBox::StandardButton button;
    int id;
};

std::vector<ButtonSet> buttonsOf(UINT type) {
    using B = QMessageBox;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{B::Ok, IDOK}, {B::Cancel, IDCANCEL}};
        case MB_ABORTRETRYIGNORE: return {{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}};
        case MB_YESNOCANCEL: return {{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}};
        case MB_YESNO: return {{B::Yes, IDYES}, {B::No, IDNO}};
        case MB_RETRYCANCEL: return {{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}};
        default: return {{B::Ok, IDOK}};
    }
}

QMessageBox::Icon iconOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONEXCLAMATION: return QMessageBox::Warning;
        case MB_ICONASTERISK: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

// A box whose buttons offer no way out (Yes and No, Abort, Retry and Ignore) cannot be closed
// or escaped from: the user has to answer. Qt would take Escape and the close button for No.
class AnswerRequired : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
            return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        return false;
    }
};

bool hasWayOut(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_YESNO:
        case MB_ABORTRETRYIGNORE: return false;
        default: return true;  // Cancel, or OK alone
    }
}

int showBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Window* o = Layer::get().window(topLevelOf(owner));
    QMessageBox box(iconOf(type), fromAnsi(caption ? caption : "Error"), fromAnsi(text ? text : ""),
                    QMessageBox::NoButton, o ? o->outer.data() : nullptr);
    auto buttons = buttonsOf(type);
    for (auto& b : buttons) box.addButton(b.button);
    size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    box.setDefaultButton(buttons[def].button);
    // A system-modal or task-modal box, or one without owner, stops the whole program;
    // an application-modal box stops its owner's window.
    bool whole = (type & MB_MODEMASK) != MB_APPLMODAL || !o;
    box.setWindowModality(whole ? Qt::ApplicationModal : Qt::WindowModal);
    if (!hasWayOut(type)) box.installEventFilter(new AnswerRequired(&box));
    const HWND hadFocus = GetFocus();
    int answer = buttons.back().id;
    bool done = false;
    QObject::connect(&box, &QMessageBox::finished, [&] {
        done = true;
        for (auto& b : buttons)
            if (box.clickedButton() == box.button(b.button)) answer = b.id;
    });
    box.show();  // open() would make every box window-modal
    runModalLoop([&] { return done; });
    box.hide();
    giveFocusBack(hadFocus);  // as Windows does when a box closes
    return answer;
}

}  // namespace

void setMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }

}  // namespace win16

using namespace win16;

int WINAPI MessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    if (auto& h = handler())
        return h(hWndParent, lpText ? lpText : "", lpCaption ? lpCaption : "", uType);
    return showBox(hWndParent, lpText, lpCaption, uType);
}
