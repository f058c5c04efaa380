// The cursor: SetCursor and GetCursor, shown over every window of the program through Qt's
// application-wide override cursor.
//
// Windows shows the cursor SetCursor gave until the mouse next moves, when WM_SETCURSOR gives
// each window the cursor of its class back. The layer sends no WM_SETCURSOR: there the arrow,
// the program's class cursor, stands for "each window's own" (the arrow, an edit's I-beam), and
// any other cursor holds over all the program's windows until the next SetCursor, as it does on
// Windows while the program takes no input. So the hourglass a program sets during a wait, and
// the cursor it sets back after it, look as they did there.
#include <QCursor>
#include <QGuiApplication>

#include <utility>

#include "core/internal.h"

namespace win16 {

namespace {

struct CursorShape {
    LPCSTR name;
    Qt::CursorShape shape;
};
const CursorShape kShapes[] = {
    {IDC_ARROW, Qt::ArrowCursor},
    {IDC_IBEAM, Qt::IBeamCursor},
    {IDC_WAIT, Qt::WaitCursor},
    {IDC_CROSS, Qt::CrossCursor},
};

// 0 shows no cursor; a cursor the layer has no picture for shows as the arrow.
Qt::CursorShape shapeOf(HCURSOR cursor) {
    if (!cursor) return Qt::BlankCursor;
    for (const CursorShape& s : kShapes)
        if (LoadCursor(nullptr, s.name) == cursor) return s.shape;
    return Qt::ArrowCursor;
}

bool overrides(HCURSOR cursor) { return cursor != LoadCursor(nullptr, IDC_ARROW); }

}  // namespace

}  // namespace win16

using namespace win16;

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    HCURSOR previous = std::exchange(Layer::get().cursor, hCursor);
    if (overrides(previous) && overrides(hCursor)) QGuiApplication::changeOverrideCursor(QCursor(shapeOf(hCursor)));
    else if (overrides(hCursor)) QGuiApplication::setOverrideCursor(QCursor(shapeOf(hCursor)));
    else if (overrides(previous)) QGuiApplication::restoreOverrideCursor();
    return previous;
}

HCURSOR WINAPI GetCursor(void) { return Layer::get().cursor; }
