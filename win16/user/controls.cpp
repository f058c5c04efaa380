// The control classes "edit", "button" and "static". Each is a Qt widget behind a window
// procedure; what the user does to it reaches the parent as WM_COMMAND with the control's
// identifier and a notification code.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

namespace {

constexpr int kDefaultTextLimit = 32767;  // what EM_LIMITTEXT 0 gives back

// What the user types or pastes into an edit control, before it is taken:
// - a character that Windows-1252 cannot store is refused, so nothing is shown that would be
//   read back as '?';
// - ES_UPPERCASE makes every character its capital (ä becomes Ä too), as the code page has it:
//   µ and ƒ, whose capitals lie outside Windows-1252, stay as they are;
// - no more goes in than the text limit leaves room for (EM_LIMITTEXT).
// Whatever is refused gets one beep. Text the program sets (Qt checks it too) only becomes
// capitals: the limit binds what the user adds, as on Windows, and the program's text came
// from Windows-1252 already.
class EditRules : public QValidator {
public:
    EditRules(QObject* parent, bool upperCase) : QValidator(parent), upperCase_(upperCase) {}
    QString before;  // the text as it stood before the change being checked
    int limit = kDefaultTextLimit;
    bool programText = false;

    State validate(QString& input, int& pos) const override {
        if (programText) {
            if (upperCase_) input = capitals(input);
            return Acceptable;
        }
        qsizetype common = 0;
        while (common < input.size() && common < before.size() && input[common] == before[common]) ++common;
        qsizetype tail = 0;
        while (tail < input.size() - common && tail < before.size() - common &&
               input[input.size() - 1 - tail] == before[before.size() - 1 - tail])
            ++tail;
        const qsizetype kept = common + tail;
        QString added = input.mid(common, input.size() - kept);
        bool refused = false;
        QString taken;
        for (QChar c : added) {
            const int byte = unicodeToAnsi(c.unicode());
            if (byte < 0) {
                refused = true;
                continue;
            }
            taken += upperCase_ ? capitalOf(byte) : c;
        }
        const qsizetype room = std::max<qsizetype>(0, limit - kept);
        if (taken.size() > room) {
            taken.truncate(room);
            refused = true;
        }
        if (refused) QApplication::beep();
        input = before.left(common) + taken + before.right(tail);
        pos = static_cast<int>(common + taken.size());
        return Acceptable;
    }

private:
    static QString capitals(QString text) {
        for (QChar& c : text)
            if (const int byte = unicodeToAnsi(c.unicode()); byte >= 0) c = capitalOf(byte);
        return text;
    }
    static QChar capitalOf(int byte) {
        const char capital = ansiToUpper(static_cast<char>(byte));
        return QChar(static_cast<char16_t>(ansiToUnicode(static_cast<unsigned char>(capital))));
    }
    bool upperCase_;
};

class EditControl : public QLineEdit {
public:
    EditControl(HWND hwnd, DWORD style, QWidget* parent) : QLineEdit(parent), hwnd_(hwnd) {
        setProperty("win16.hwnd", slotOf(hwnd));
        setFrame(style & WS_BORDER);
        setMaxLength(kDefaultTextLimit * 2);  // Qt's own limit out of the way of the text limit
        rules = new EditRules(this, style & ES_UPPERCASE);
        setValidator(rules);
        if (style & ES_PASSWORD) setEchoMode(QLineEdit::Password);
        if (style & ES_READONLY) setReadOnly(true);
        if (style & ES_CENTER) setAlignment(Qt::AlignCenter);
        else if (style & ES_RIGHT) setAlignment(Qt::AlignRight);
        connect(this, &QLineEdit::textChanged, this, [this, hwnd](const QString& now) {
            rules->before = now;
            sendNotification(hwnd, EN_UPDATE);
            sendNotification(hwnd, EN_CHANGE);
        });
    }
    EditRules* rules;

    void setProgramText(const QString& text) {
        rules->programText = true;
        setText(text);
        rules->programText = false;
        rules->before = this->text();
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
        case WM_SETTEXT: edit->setProgramText(fromAnsi(lParam ? reinterpret_cast<LPCSTR>(lParam) : "")); return TRUE;
        case WM_GETTEXT:
            return copyText(toAnsi(edit->text()).toStdString(), reinterpret_cast<LPSTR>(lParam),
                            static_cast<int>(wParam));
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(toAnsi(edit->text()).size());
        case EM_LIMITTEXT:
            edit->rules->limit = wParam ? static_cast<int>(std::min<WPARAM>(wParam, kDefaultTextLimit)) : kDefaultTextLimit;
            return 0;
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
        edit->setProgramText(fromAnsi(text.c_str()));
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

void notifyFocus(HWND control, bool gained) {
    if (isEdit(control)) sendNotification(control, gained ? EN_SETFOCUS : EN_KILLFOCUS);
    else if (isListBox(control)) sendNotification(control, gained ? LBN_SETFOCUS : LBN_KILLFOCUS);
}

}  // namespace win16
