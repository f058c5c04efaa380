// The "listbox" control: a single-selection list of text lines, sorted under LBS_SORT.
//
// The widget paints only the rows in view and keeps its lines in a LineStore, so that a list of
// a million lines fills in moments and scrolls as smoothly as a short one.
#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include "core/ansi.h"
#include "core/internal.h"
#include "user/linestore.h"

namespace win16 {

namespace {

// Shows and edits the lines of a list box and turns LB_ messages into calls on the widget.
// Additions and deletions go through add, insert, erase and clear, which keep the selected index
// on its line and mark the scroll range stale. refresh recomputes that range later, once for many
// changes, and whatever needs it at once calls refresh first. The scroll bar's value counts lines,
// so painting and mouse hits both work from the top row. Picks by mouse or key end in pick, which
// may notify the parent, while LB_SETCURSEL only calls select.
class ListBox : public QAbstractScrollArea {
public:
    ListBox(HWND hwnd, DWORD style, QWidget* parent)
        : QAbstractScrollArea(parent), hwnd_(hwnd), sorted_(style & LBS_SORT), notify_(style & LBS_NOTIFY) {
        setProperty("win16.hwnd", slotOf(hwnd));
        setFrameStyle((style & WS_BORDER) ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
        setLineWidth(1);
        setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::StrongFocus);
        verticalScrollBar()->setSingleStep(1);
        viewport()->setAutoFillBackground(true);
        QPalette p = viewport()->palette();
        p.setColor(QPalette::Base, Qt::white);
        viewport()->setPalette(p);
    }

    // Changing this directly skips the care for current and the scroll range, which the methods
    // below take.
    LineStore lines;
    // The selected line's index, or -1 for none. It is a position, so each change to the lines has
    // to move it along.
    int current = -1;

    size_t add(std::string_view line) {
        size_t at = sorted_ ? lines.insertSorted(line) : lines.append(line);
        // An added line pushes the selection down when it lands at or before it: with "a" and "c"
        // and "c" selected at 1, "b" lands at 1 and current becomes 2, still "c".
        shiftSelection(static_cast<int>(at), +1);
        changed();
        return at;
    }
    size_t insert(size_t index, std::string_view line) {
        size_t at = lines.insertAt(index, line);
        shiftSelection(static_cast<int>(at), +1);
        changed();
        return at;
    }
    void erase(size_t index) {
        lines.erase(index);
        // Deleting the selected line leaves nothing selected. Otherwise only a selection below the
        // gap moves up: erasing 2 with 5 selected leaves 4.
        if (current == static_cast<int>(index)) current = -1;
        else shiftSelection(static_cast<int>(index) + 1, -1);
        changed();
    }
    void clear() {
        lines.clear();
        current = -1;
        changed();
    }
    // Sends no notification. A row of -1 clears the selection and leaves the scroll position
    // alone.
    void select(int index) {
        current = index;
        if (index >= 0) showRow(index);
        viewport()->update();
    }
    int top() const { return verticalScrollBar()->value(); }
    void setTop(int row) {
        // The scroll bar clamps a value to its range, so a stale range would cut short a jump to a
        // line just added.
        refresh();
        verticalScrollBar()->setValue(row);
    }
    int rowHeight() const { return fontMetrics().height(); }
    // The result is relative to the viewport, so a row scrolled out of view gives a rectangle
    // above or below it.
    QRect rowRect(int row) {
        refresh();
        return QRect(0, (row - top()) * rowHeight(), viewport()->width(), rowHeight());
    }
    // Scrolls no further than needed: with ten rows visible and row 0 on top, row 12 sets the top
    // to 12 - 10 + 1 = 3, which makes it the last whole row.
    void showRow(int row) {
        refresh();
        int visible = visibleRows();
        if (row < top()) verticalScrollBar()->setValue(row);
        else if (row >= top() + visible) verticalScrollBar()->setValue(row - visible + 1);
    }
    // Brings the scroll range up to date; many additions in a row cost one refresh.
    void refresh() {
        if (!dirty_) return;
        dirty_ = false;
        int count = static_cast<int>(lines.size());
        // The last top row is the one that leaves the final page full: 25 lines with 10 visible
        // give 0 to 15. A list that fits gets 0 to 0 and cannot scroll.
        verticalScrollBar()->setRange(0, std::max(0, count - visibleRows()));
        verticalScrollBar()->setPageStep(std::max(1, visibleRows()));
        viewport()->update();
    }

protected:
    // Refusing keeps Qt from moving the focus on Tab by itself; the key goes on to keyPressEvent
    // instead.
    bool focusNextPrevChild(bool) override { return false; }
    void paintEvent(QPaintEvent*) override {
        // A paint can come before the queued refresh has run, and the top row has to fit the
        // present number of lines.
        refresh();
        QPainter painter(viewport());
        int height = rowHeight();
        int count = static_cast<int>(lines.size());
        // One row beyond the whole ones, because visibleRows rounds down: at 105 pixels and 10 a
        // row, the eleventh shows by half.
        int last = std::min(count, top() + visibleRows() + 1);
        for (int row = top(); row < last; ++row) {
            QRect r(0, (row - top()) * height, viewport()->width(), height);
            bool selected = row == current;
            painter.fillRect(r, selected ? QColor(0, 0, 128) : QColor(Qt::white));
            painter.setPen(selected ? Qt::white : Qt::black);
            std::string_view line = lines.at(static_cast<size_t>(row));
            painter.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             fromAnsi(line.data(), static_cast<qsizetype>(line.size())));
            if (selected && hasFocus()) {
                painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
                // A one-pixel pen draws the right and bottom edges just outside the rectangle, so
                // it is made one smaller to stay within the row.
                painter.drawRect(r.adjusted(0, 0, -1, -1));
            }
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        // The range depends on how many rows fit, so a new height makes it stale even when the
        // lines are the same.
        dirty_ = true;
        refresh();
    }
    // The offsets passed here are in lines, not pixels, so the view is painted afresh from the new
    // top row rather than shifted.
    void scrollContentsBy(int, int) override { viewport()->update(); }
    void mousePressEvent(QMouseEvent* e) override {
        setFocus(Qt::MouseFocusReason);
        pick(rowAt(e->position().toPoint()), true);  // every click on a line tells, the selected one too
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Dragging within one row sends nothing more, since pick ignores the row already selected.
        if (e->buttons() & Qt::LeftButton) pick(rowAt(e->position().toPoint()));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        int row = rowAt(e->position().toPoint());
        if (row < 0) return;
        pick(row);
        if (notify_) sendNotification(hwnd_, LBN_DBLCLK);
    }
    void keyPressEvent(QKeyEvent* e) override {
        int count = static_cast<int>(lines.size());
        if (count == 0) return;
        // One row less than a page, so that a line of the old page stays in view.
        int page = std::max(1, visibleRows() - 1);
        int row = current;
        switch (e->key()) {
            // With nothing selected current is -1, and both Up and Down then come out at row 0.
            case Qt::Key_Up: row = std::max(0, current - 1); break;
            case Qt::Key_Down: row = std::min(count - 1, current + 1); break;
            case Qt::Key_PageUp: row = std::max(0, current - page); break;
            case Qt::Key_PageDown: row = std::min(count - 1, std::max(current, 0) + page); break;
            case Qt::Key_Home: row = 0; break;
            case Qt::Key_End: row = count - 1; break;
            default: row = rowStartingWith(e->text()); break;
        }
        if (row >= 0) pick(row);
    }
    void focusInEvent(QFocusEvent* e) override {
        QAbstractScrollArea::focusInEvent(e);
        viewport()->update();
        // Focus set by the program itself is not reported.
        if (movedByUser(*e)) sendNotification(hwnd_, LBN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QAbstractScrollArea::focusOutEvent(e);
        viewport()->update();
        if (movedByUser(*e)) sendNotification(hwnd_, LBN_KILLFOCUS);
    }

private:
    // At least 1 even for a viewport lower than one row, so that paging and the scroll range keep
    // working.
    int visibleRows() const { return std::max(1, viewport()->height() / std::max(1, rowHeight())); }
    int rowAt(QPoint p) const {
        int row = top() + p.y() / std::max(1, rowHeight());
        // The sign of y is tested by itself because division rounds toward zero: -3 / 10 is 0 and
        // would pass for the top row.
        return p.y() >= 0 && row < static_cast<int>(lines.size()) ? row : -1;
    }
    void pick(int row, bool evenIfSelected = false) {
        if (row < 0 || (row == current && !evenIfSelected)) return;
        // Selected before the parent is told, so that a handler asking LB_GETCURSEL gets the new
        // row.
        select(row);
        if (notify_) sendNotification(hwnd_, LBN_SELCHANGE);
    }
    // A character key moves to the next line that starts with it, as the list box always did.
    int rowStartingWith(const QString& text) const {
        QByteArray key = toAnsi(text);
        // Only a single printable byte searches; arrows give no text, and Enter, Escape and Tab
        // give control characters.
        if (key.size() != 1 || static_cast<unsigned char>(key[0]) < ' ') return -1;
        if (lines.empty()) return -1;
        const auto wanted = static_cast<unsigned char>(ansiToUpper(key[0]));
        // The search begins below the selection, so pressing the same letter again steps through
        // its lines. With nothing selected it begins at 0.
        const auto after = static_cast<std::size_t>(std::max(current, -1) + 1);
        const std::optional<std::size_t> row = lines.nextStartingWith(wanted, after);
        return row ? static_cast<int>(*row) : -1;
    }
    void shiftSelection(int from, int by) {
        // With no selection current is -1, below any position passed here, and stays so.
        if (current >= from) current += by;
    }
    void changed() {
        dirty_ = true;
        // A thousand additions in one go queue a single call. It is bound to this widget, so Qt
        // drops it if the widget is deleted first.
        if (!refreshQueued_) {
            refreshQueued_ = true;
            QMetaObject::invokeMethod(this, [this] {
                refreshQueued_ = false;
                refresh();
            }, Qt::QueuedConnection);
        }
    }

    HWND hwnd_;
    bool sorted_;
    bool notify_;
    bool dirty_ = true;
    bool refreshQueued_ = false;
};

LRESULT CALLBACK listBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A window of the class whose procedure is listBoxProc is made by createListBox, so its widget
// is a ListBox: no cast that searches the type, since a filling list asks at every line.
ListBox* listBoxOf(HWND hwnd) {
    Window* w = Layer::get().window(hwnd);
    if (!w || !w->windowClass || w->windowClass->proc != listBoxProc || !w->outer) return nullptr;
    return static_cast<ListBox*>(w->outer.data());
}

}  // namespace

bool isListBox(HWND hwnd) { return listBoxOf(hwnd) != nullptr; }

namespace {

LRESULT indexResult(size_t index) { return static_cast<LRESULT>(index); }

// WPARAM is unsigned, so -1 arrives as a huge number and fails this test too.
bool validIndex(const ListBox& box, WPARAM index) { return index < box.lines.size(); }

LRESULT CALLBACK listBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ListBox* box = listBoxOf(hwnd);
    if (!box) return DefWindowProc(hwnd, msg, wParam, lParam);
    // A null pointer stands for an empty line.
    auto text = [&] { return std::string_view(lParam ? reinterpret_cast<LPCSTR>(lParam) : ""); };
    switch (msg) {
        case LB_ADDSTRING: return indexResult(box->add(text()));
        case LB_INSERTSTRING: {
            // -1 appends; any other place past the end is refused, as Windows refuses it.
            auto index = static_cast<intptr_t>(wParam);
            if (index >= 0 && static_cast<size_t>(index) > box->lines.size()) return LB_ERR;
            // The line goes where it was asked for, even under LBS_SORT.
            return indexResult(box->insert(index < 0 ? box->lines.size() : static_cast<size_t>(index), text()));
        }
        case LB_DELETESTRING:
            if (!validIndex(*box, wParam)) return LB_ERR;
            box->erase(wParam);
            return indexResult(box->lines.size());
        case LB_RESETCONTENT: box->clear(); return 0;
        case WM_NCDESTROY:
            // The widget goes when the program is next idle, often after a new list has been
            // filled in its place: the lines' memory is given back now, for the new list to use.
            box->lines.clear();
            return DefWindowProc(hwnd, msg, wParam, lParam);
        case LB_GETCOUNT: return indexResult(box->lines.size());
        case LB_GETCURSEL: return box->current < 0 ? LB_ERR : box->current;
        case LB_SETCURSEL:
            if (!validIndex(*box, wParam)) {
                // An index of -1 is how a program clears the selection, and LB_ERR is the answer
                // to that as well.
                box->select(-1);
                return LB_ERR;
            }
            box->select(static_cast<int>(wParam));
            return static_cast<LRESULT>(wParam);
        // The message carries no buffer size: the caller must have room for LB_GETTEXTLEN's count
        // and one more for the terminator, which the returned length leaves out.
        case LB_GETTEXT: {
            if (!validIndex(*box, wParam) || !lParam) return LB_ERR;
            std::string_view line = box->lines.at(wParam);
            auto* out = reinterpret_cast<LPSTR>(lParam);
            std::copy(line.begin(), line.end(), out);
            out[line.size()] = '\0';
            return static_cast<LRESULT>(line.size());
        }
        case LB_GETTEXTLEN:
            return validIndex(*box, wParam) ? static_cast<LRESULT>(box->lines.at(wParam).size()) : LB_ERR;
        case LB_GETTOPINDEX: return box->top();
        case LB_SETTOPINDEX:
            if (!validIndex(*box, wParam)) return LB_ERR;
            // Near the end the range limits this, so the line asked for may not become the top
            // one.
            box->setTop(static_cast<int>(wParam));
            return 0;
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

void registerListBoxClass() { addClass("listbox", 0, listBoxProc, nullptr, true); }

QWidget* createListBox(Window& w, const CREATESTRUCT&, QWidget* parent) { return new ListBox(w.handle, w.style, parent); }

// Where a line of a list box is on the screen, for the test seams.
QRect listLineRect(HWND hwnd, int index, QWidget** viewport) {
    ListBox* box = listBoxOf(hwnd);
    if (!box || index < 0 || index >= static_cast<int>(box->lines.size())) return {};
    // Scrolled into view first, as the rectangle depends on the top row. When there is no such
    // line, the viewport pointer is left unset.
    box->showRow(index);
    *viewport = box->viewport();
    return box->rowRect(index);
}

}  // namespace win16
