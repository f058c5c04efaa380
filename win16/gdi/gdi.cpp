// GDI: display contexts, pens, brushes and text, drawn into the backing image of a window's
// client area. A context from GetDC draws at any moment and keeps its attributes until it is
// released; the window shows each drawing as soon as Qt repaints it.
#include <QFontMetrics>
#include <QPainter>

#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

namespace {

struct Target {
    DeviceContext* dc = nullptr;
    Surface* surface = nullptr;
};

Target targetOf(HDC hdc) {
    auto& layer = Layer::get();
    DeviceContext* dc = layer.contexts.get(hdc);
    Window* w = dc ? layer.window(dc->window) : nullptr;
    if (!w || !w->surface) return {};
    w->surface->syncImage();
    return Target{dc, w->surface};
}

// Runs one drawing on the window's image, within the context's clip, and shows the result.
template <typename Draw>
BOOL draw(HDC hdc, Draw paint) {
    Target t = targetOf(hdc);
    if (!t.dc) return FALSE;
    QRect touched;
    {
        QPainter painter(&t.surface->image);
        if (t.dc->forPaint) painter.setClipRegion(t.dc->clip);
        touched = paint(painter, *t.dc);
    }
    t.surface->update(touched.adjusted(-2, -2, 2, 2));
    return TRUE;
}

GdiObject* object(HGDIOBJ h) { return Layer::get().gdiObjects.get(h); }

Qt::PenStyle penStyle(int style) {
    switch (style) {
        case PS_DASH: return Qt::DashLine;
        case PS_DOT: return Qt::DotLine;
        case PS_DASHDOT: return Qt::DashDotLine;
        case PS_DASHDOTDOT: return Qt::DashDotDotLine;
        case PS_NULL: return Qt::NoPen;
        default: return Qt::SolidLine;
    }
}

// A solid pen of width w is centred on the outline, which runs through the box's left and top
// pixels and its last column and row: each side covers w pixels from w/2 before it, so a wide
// frame reaches out of the box on the left and top and into it on the right and bottom, as
// Windows draws it. PS_INSIDEFRAME keeps the whole frame inside the box; other styles trace it.
void drawFrame(QPainter& p, const QRect& box, const GdiObject& pen) {
    QColor colour = toColor(pen.color);
    if (pen.style == PS_SOLID || pen.style == PS_INSIDEFRAME) {
        const bool inside = pen.style == PS_INSIDEFRAME;
        const int w = inside ? std::min({pen.width, (box.width() + 1) / 2, (box.height() + 1) / 2}) : pen.width;
        const int before = inside ? 0 : w / 2;
        const int left = box.left() - before, top = box.top() - before;
        const int right = inside ? box.right() - w + 1 : box.right() - before;
        const int bottom = inside ? box.bottom() - w + 1 : box.bottom() - before;
        const int width = right + w - left, height = bottom + w - top;
        p.fillRect(QRect(left, top, width, w), colour);
        p.fillRect(QRect(left, bottom, width, w), colour);
        p.fillRect(QRect(left, top, w, height), colour);
        p.fillRect(QRect(right, top, w, height), colour);
        return;
    }
    p.setPen(QPen(colour, 1, penStyle(pen.style)));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(0, 0, -1, -1));
}

HGDIOBJ addObject(GdiKind kind, COLORREF color, int style, int width) {
    auto o = std::make_unique<GdiObject>();
    o->kind = kind;
    o->color = color;
    o->style = style;
    o->width = std::max(width, 1);
    o->hollow = kind == GdiKind::Pen && style == PS_NULL;
    return Layer::get().gdiObjects.add(std::move(o));
}

HDC addContext(HWND hwnd, bool forPaint, const QRegion& clip) {
    auto dc = std::make_unique<DeviceContext>();
    dc->window = hwnd;
    dc->forPaint = forPaint;
    dc->clip = clip;
    dc->pen = GetStockObject(BLACK_PEN);
    dc->brush = GetStockObject(WHITE_BRUSH);
    dc->font = GetStockObject(SYSTEM_FONT);
    return Layer::get().contexts.add(std::move(dc));
}

}  // namespace

void eraseBackground(HWND hwnd, HDC hdc) {
    Window* w = Layer::get().window(hwnd);
    if (!w) return;
    QColor colour = backgroundColor(w);
    draw(hdc, [&](QPainter& p, DeviceContext&) {
        QRect all = p.device() ? QRect(0, 0, p.device()->width(), p.device()->height()) : QRect();
        p.fillRect(all, colour);
        return all;
    });
}

}  // namespace win16

using namespace win16;

HDC WINAPI GetDC(HWND hWnd) {
    Window* w = Layer::get().window(hWnd);
    if (!w || !w->surface) return nullptr;
    return addContext(hWnd, false, {});
}

int WINAPI ReleaseDC(HWND, HDC hDC) { return Layer::get().contexts.remove(hDC) ? 1 : 0; }

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT ps) {
    *ps = PAINTSTRUCT{};
    Window* w = Layer::get().window(hWnd);
    if (!w || !w->surface) return nullptr;
    w->surface->syncImage();
    QRegion area = w->invalid;
    bool erase = w->eraseNeeded;
    w->invalid = QRegion();
    w->eraseNeeded = false;
    ps->hdc = addContext(hWnd, true, area);
    ps->rcPaint = toRECT(area.boundingRect());
    ps->fErase = erase && SendMessage(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) == 0;
    return ps->hdc;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
    Window* w = Layer::get().window(hWnd);
    const QRegion area = w && w->surface ? w->invalid : QRegion();
    if (lpRect) *lpRect = toRECT(area.boundingRect());
    if (bErase && w && w->eraseNeeded && !area.isEmpty()) {
        HDC dc = addContext(hWnd, true, area);
        const bool erased = SendMessage(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
        if (Window* still = Layer::get().window(hWnd); still && erased) still->eraseNeeded = false;
        Layer::get().contexts.remove(dc);
    }
    return area.isEmpty() ? FALSE : TRUE;
}

void WINAPI EndPaint(HWND, const PAINTSTRUCT FAR* ps) {
    if (ps) Layer::get().contexts.remove(ps->hdc);
}

int WINAPI SetBkMode(HDC hDC, int nBkMode) {
    DeviceContext* dc = Layer::get().contexts.get(hDC);
    if (!dc) return 0;
    return std::exchange(dc->backMode, nBkMode);
}

COLORREF WINAPI SetBkColor(HDC hDC, COLORREF color) {
    DeviceContext* dc = Layer::get().contexts.get(hDC);
    return dc ? std::exchange(dc->backColor, color) : 0;
}

COLORREF WINAPI SetTextColor(HDC hDC, COLORREF color) {
    DeviceContext* dc = Layer::get().contexts.get(hDC);
    return dc ? std::exchange(dc->textColor, color) : 0;
}

BOOL WINAPI TextOut(HDC hDC, int x, int y, LPCSTR lpString, int nCount) {
    if (!lpString || nCount < 0) return FALSE;
    QString text = fromAnsi(lpString, nCount);
    return draw(hDC, [&](QPainter& p, DeviceContext& dc) {
        auto& layer = Layer::get();
        p.setFont(layer.systemFont);
        QFontMetrics metrics(layer.systemFont);
        QRect cell(x, y, metrics.horizontalAdvance(text), metrics.height());
        if (dc.backMode == OPAQUE) p.fillRect(cell, toColor(dc.backColor));
        p.setPen(toColor(dc.textColor));
        p.drawText(x, y + layer.systemFontAscent, text);
        return cell;
    });
}

BOOL WINAPI Rectangle(HDC hDC, int left, int top, int right, int bottom) {
    return draw(hDC, [&](QPainter& p, DeviceContext& dc) {
        QRect box(QPoint(left, top), QPoint(right - 1, bottom - 1));
        GdiObject* brush = object(dc.brush);
        if (brush && !brush->hollow) p.fillRect(box, toColor(brush->color));
        GdiObject* pen = object(dc.pen);
        if (!pen || pen->hollow) return box;
        drawFrame(p, box, *pen);
        const int reach = pen->width / 2;  // how far a centred frame reaches out of the box
        return box.adjusted(-reach, -reach, reach, reach);
    });
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) { return addObject(GdiKind::Brush, color, 0, 1); }

HPEN WINAPI CreatePen(int nPenStyle, int nWidth, COLORREF color) { return addObject(GdiKind::Pen, color, nPenStyle, nWidth); }

HGDIOBJ WINAPI SelectObject(HDC hDC, HGDIOBJ hObject) {
    DeviceContext* dc = Layer::get().contexts.get(hDC);
    GdiObject* o = object(hObject);
    if (!dc || !o) return nullptr;
    switch (o->kind) {
        case GdiKind::Pen: return std::exchange(dc->pen, hObject);
        case GdiKind::Brush: return std::exchange(dc->brush, hObject);
        case GdiKind::Font: return std::exchange(dc->font, hObject);
    }
    return nullptr;
}

BOOL WINAPI DeleteObject(HGDIOBJ hObject) {
    GdiObject* o = object(hObject);
    if (!o) return FALSE;
    if (!o->stock) Layer::get().gdiObjects.remove(hObject);
    return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int nObject) {
    auto& stock = Layer::get().stockObjects;
    return nObject >= 0 && static_cast<size_t>(nObject) < stock.size() ? stock[static_cast<size_t>(nObject)] : nullptr;
}
