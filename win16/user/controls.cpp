// The control classes "edit", "button" and "static". Each is a Qt widget behind a window
// procedure; what the user does to it reaches the parent as WM_COMMAND with the control's
// identifier and a notification code.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

namespace {

// ES_UPPERCASE: every character typed becomes its capital (ä becomes Ä too), as the code page
// has it: µ and ƒ, whose capitals lie outside Windows-1252, stay as they are instead of being
// read back as '?'.
class UpperCase : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (QChar& c : input) {
            const int byte = unicodeToAnsi(c.unicode());
            if (byte < 0) {
                c = c.toUpper();  // read back as '?' in either case
                continue;
            }
            const char capital = ansiToUpper(static_cast<char>(byte));
            c = QChar(static_cast<char16_t>(ansiToUnicode(static_cast<unsigned char>(capital))));
        }
        return Acceptable;
    }
};

class EditControl : public QLineEdit {
public:
    EditControl(HWND hwnd, DWORD style, QWidget* parent) : QLineEdit(parent), hwnd_(hwnd) {
        setProperty("win16.hwnd", slotOf(hwnd));
        setFrame(style & WS_BORDER);
        if (style & ES_UPPERCASE) setValidator(new UpperCase(this));
        if (style & ES_PASSWORD) setEchoMode(QLineEdit::Password);
        if (style & ES_READONLY) setReadOnly(true);
        if (style & ES_CENTER) setAlignment(Qt::AlignCenter);
        else if (style & ES_RIGHT) setAlignment(Qt::AlignRight);
        connect(this, &QLineEdit::textChanged, this, [hwnd] {
            sendNotification(hwnd, EN_UPDATE);
            sendNotification(hwnd, EN_CHANGE);
        });
    }

protected:
    // Tab belongs to the form's keyboard handling, never to Qt's own focus chain.
    bool focusNextPrevChild(bool) override { return false; }
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        if (movedByUser(*e)) sendNotification(hwnd_, EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (movedByUser(*e)) sendNotification(hwnd_, EN_KILLFOCUS);
    }

private:
    HWND hwnd_;
};

class ButtonControl : public QPushButton {
public:
    ButtonControl(HWND hwnd, DWORD style, QWidget* parent) : QPushButton(parent) {
        setProperty("win16.hwnd", slotOf(hwnd));
        setAutoDefault(false);
        setDefault(style & BS_DEFPUSHBUTTON);
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QPushButton::clicked, this, [hwnd] { sendNotification(hwnd, BN_CLICKED); });
    }

protected:
    bool focusNextPrevChild(bool) override { return false; }
};

class StaticControl : public QLabel {
public:
    StaticControl(HWND hwnd, DWORD style, QWidget* parent) : QLabel(parent), style_(style) {
        setProperty("win16.hwnd", slotOf(hwnd));
        setTextFormat(Qt::PlainText);
        Qt::Alignment horizontal = (style & 0x0F) == SS_CENTER  ? Qt::AlignHCenter
                                   : (style & 0x0F) == SS_RIGHT ? Qt::AlignRight
                                                                : Qt::AlignLeft;
        setAlignment(horizontal | Qt::AlignTop);
    }
    // "&x" marks a mnemonic and shows as x, "&&" shows as "&", unless SS_NOPREFIX.
    void setAnsiText(const std::string& text) {
        QString shown = fromAnsi(text.c_str());
        if (!(style_ & SS_NOPREFIX)) {
            QString plain;
            for (qsizetype i = 0; i < shown.size(); ++i) {
                if (shown[i] == '&' && i + 1 < shown.size()) ++i;
                plain += shown[i];
            }
            shown = plain;
        }
        setText(shown);
    }

private:
    DWORD style_;
};

template <typename Widget>
Widget* widgetOf(HWND hwnd) {
    Window* w = Layer::get().window(hwnd);
    return w ? dynamic_cast<Widget*>(w->outer.data()) : nullptr;
}

// The text messages every control answers; the window text is kept in Windows-1252.
bool textMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    Window* w = Layer::get().window(hwnd);
    switch (msg) {
        case WM_SETTEXT: w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : ""; *result = TRUE; return true;
        case WM_GETTEXT:
            *result = copyText(w->text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
            return true;
        case WM_GETTEXTLENGTH: *result = static_cast<LRESULT>(w->text.size()); return true;
        default: return false;
    }
}

LRESULT CALLBACK editProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* edit = widgetOf<EditControl>(hwnd);
    if (!edit) return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_SETTEXT: edit->setText(fromAnsi(lParam ? reinterpret_cast<LPCSTR>(lParam) : "")); return TRUE;
        case WM_GETTEXT:
            return copyText(toAnsi(edit->text()).toStdString(), reinterpret_cast<LPSTR>(lParam),
                            static_cast<int>(wParam));
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(toAnsi(edit->text()).size());
        case EM_LIMITTEXT: edit->setMaxLength(wParam ? static_cast<int>(wParam) : 32767); return 0;
        case EM_SETSEL: {
            int start = LOWORD(lParam), end = HIWORD(lParam);
            if (static_cast<int16_t>(end) == -1) end = static_cast<int>(edit->text().size());
            edit->setSelection(start, end - start);
            return TRUE;
        }
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK buttonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* button = widgetOf<ButtonControl>(hwnd);
    LRESULT result = 0;
    if (button && msg == BM_SETSTYLE) {
        button->setDefault(wParam & BS_DEFPUSHBUTTON);
        return 0;
    }
    if (button && textMessage(hwnd, msg, wParam, lParam, &result)) {
        if (msg == WM_SETTEXT) button->setText(fromAnsi(Layer::get().window(hwnd)->text.c_str()));
        return result;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK staticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* label = widgetOf<StaticControl>(hwnd);
    LRESULT result = 0;
    if (label && textMessage(hwnd, msg, wParam, lParam, &result)) {
        if (msg == WM_SETTEXT) label->setAnsiText(Layer::get().window(hwnd)->text);
        return result;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

void registerControlClasses() {
    addClass("edit", 0, editProc, nullptr, true);
    addClass("button", 0, buttonProc, nullptr, true);
    addClass("static", 0, staticProc, nullptr, true);
}

QWidget* createControlWidget(Window& w, const CREATESTRUCT& cs, QWidget* parent) {
    const std::string& name = w.windowClass->name;
    std::string text = cs.lpszName ? cs.lpszName : "";
    if (name == "edit") {
        auto* edit = new EditControl(w.handle, w.style, parent);
        QSignalBlocker quiet(edit);  // no EN_CHANGE for the text a control is born with
        edit->setText(fromAnsi(text.c_str()));
        return edit;
    }
    if (name == "button") {
        auto* button = new ButtonControl(w.handle, w.style, parent);
        button->setText(fromAnsi(text.c_str()));
        return button;
    }
    if (name == "static") {
        auto* label = new StaticControl(w.handle, w.style, parent);
        label->setAnsiText(text);
        return label;
    }
    if (name == "listbox") return createListBox(w, cs, parent);
    return nullptr;
}

void setDefaultLook(HWND button, bool isDefault) {
    if (auto* b = widgetOf<ButtonControl>(button)) b->setDefault(isDefault);
}

bool isPushButton(HWND hwnd) { return widgetOf<ButtonControl>(hwnd) != nullptr; }

bool isEdit(HWND hwnd) { return widgetOf<EditControl>(hwnd) != nullptr; }

}  // namespace win16
