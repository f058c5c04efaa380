// MessageBox: a real modal box, or the test seam's answer.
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
    int answer = buttons.back().id;
    bool done = false;
    QObject::connect(&box, &QMessageBox::finished, [&] {
        done = true;
        for (auto& b : buttons)
            if (box.clickedButton() == box.button(b.button)) answer = b.id;
    });
    box.show();  // open() would make every box window-modal
    runModalLoop([&] { return done; });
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
