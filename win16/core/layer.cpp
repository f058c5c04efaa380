#include "core/layer.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleFactory>

#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

namespace {

// Qt needs an application object before the first widget. The process entry makes one; tests
// that use the layer directly get one here, on first use, on the platform their environment
// names.
void ensureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "quintara";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
}

// The system font: one bold sans-serif face in 16-pixel cells, the same on every machine. The
// condensed face keeps the narrow letters of the Windows 3.x system font, so that the labels
// fit where the program puts them.
constexpr const char* kSystemFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};
constexpr int kSystemFontCell = 16;

}  // namespace

Layer& Layer::get() {
    static Layer* layer = nullptr;  // never destroyed: widgets may outlive any static order
    if (!layer) {
        ensureApplication();
        layer = new Layer;
        layer->init();  // may call get() again, which now finds the layer
    }
    return *layer;
}

void Layer::init() {
    if (auto* style = QStyleFactory::create("Windows")) QApplication::setStyle(style);
    initFont();
    initStockObjects();
    registerBuiltInClasses();
    installInputFilter();
}

void Layer::initFont() {
    QString family = "DejaVu Sans";
    bool condensed = false;
    for (const char* file : kSystemFontFiles) {
        int id = QFontDatabase::addApplicationFont(file);
        if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty()) {
            family = QFontDatabase::applicationFontFamilies(id).first();
            condensed = QString(file).contains("Condensed");
            break;
        }
    }
    QFont font(family);
    font.setBold(true);
    if (condensed) font.setStretch(QFont::Condensed);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    // The largest pixel size whose line still fits the 16-pixel cell.
    for (int size = kSystemFontCell; size > 6; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= kSystemFontCell) break;
    }
    systemFont = font;
    systemFontAscent = QFontMetrics(font).ascent();
    QApplication::setFont(font);
}

void Layer::initStockObjects() {
    auto add = [this](GdiKind kind, COLORREF color, bool hollow) {
        auto object = std::make_unique<GdiObject>();
        object->kind = kind;
        object->color = color;
        object->hollow = hollow;
        object->stock = true;
        stockObjects.push_back(gdiObjects.add(std::move(object)));
    };
    add(GdiKind::Brush, RGB(255, 255, 255), false);  // WHITE_BRUSH
    add(GdiKind::Brush, RGB(192, 192, 192), false);  // LTGRAY_BRUSH
    add(GdiKind::Brush, RGB(128, 128, 128), false);  // GRAY_BRUSH
    add(GdiKind::Brush, RGB(64, 64, 64), false);     // DKGRAY_BRUSH
    add(GdiKind::Brush, RGB(0, 0, 0), false);        // BLACK_BRUSH
    add(GdiKind::Brush, 0, true);                    // NULL_BRUSH
    add(GdiKind::Pen, RGB(255, 255, 255), false);    // WHITE_PEN
    add(GdiKind::Pen, RGB(0, 0, 0), false);          // BLACK_PEN
    add(GdiKind::Pen, 0, true);                      // NULL_PEN
    for (int n = 9; n <= SYSTEM_FONT; ++n) add(GdiKind::Font, 0, false);  // the fonts: all the system font
}

const WindowClass* Layer::findClass(LPCSTR name) const {
    if (!name) return nullptr;
    for (auto& c : classes)
        if (compareAnsiNoCase(c->name, name) == 0) return c.get();
    return nullptr;
}

HWND Layer::handleOf(const QObject* object) const {
    for (; object; object = object->parent()) {
        if (object->property("win16.passthrough").toBool()) return nullptr;
        QVariant h = object->property("win16.hwnd");
        if (h.isValid()) {
            HWND hwnd = HandleTable<HWND, Window>::fromSlot(static_cast<uint16_t>(h.toUInt()));
            return windows.get(hwnd) ? hwnd : nullptr;
        }
        if (object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow() &&
            !object->property("win16.hwnd").isValid())
            return nullptr;  // a top-level window that is not ours (a message box, a menu)
    }
    return nullptr;
}

void Layer::purgeDoomed() {
    if (queue.depth > 0) return;  // not while a message is handled: the widget may be on the stack
    auto widgets = std::move(doomed);
    doomed.clear();
    for (auto& widget : widgets) delete widget.data();
}

Surface::Surface(HWND owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setProperty("win16.hwnd", slotOf(owner));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

void Surface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (const QRect& r : event->region()) painter.drawImage(r, image, r);
}

QRegion Surface::syncImage() {
    QSize wanted = size().expandedTo(QSize(1, 1));
    if (image.size() == wanted) return {};
    Window* w = Layer::get().window(owner_);
    QImage grown(wanted, QImage::Format_RGB32);
    grown.fill(backgroundColor(w));
    QRect old = image.rect();
    if (!image.isNull()) {
        QPainter painter(&grown);
        painter.drawImage(0, 0, image);
    }
    image = grown;
    return QRegion(grown.rect()).subtracted(old);
}

void Surface::resizeEvent(QResizeEvent*) {
    QRegion fresh = syncImage();
    Window* w = Layer::get().window(owner_);
    if (!w) return;
    UINT classStyle = w->windowClass ? w->windowClass->style : 0;
    bool redrawAll = classStyle & (CS_HREDRAW | CS_VREDRAW);
    invalidate(*w, redrawAll ? QRegion(rect()) : fresh, true);
    reportGeometry(*w, false);
}

QColor backgroundColor(const Window* w) {
    HBRUSH background = w && w->windowClass ? w->windowClass->background : nullptr;
    GdiObject* brush = Layer::get().gdiObjects.get(background);
    return brush && !brush->hollow ? toColor(brush->color) : QColor(Qt::white);
}

QColor toColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

QRect toQRect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

RECT toRECT(const QRect& r) {
    return RECT{static_cast<int16_t>(r.left()), static_cast<int16_t>(r.top()),
                static_cast<int16_t>(r.left() + r.width()), static_cast<int16_t>(r.top() + r.height())};
}

}  // namespace win16
