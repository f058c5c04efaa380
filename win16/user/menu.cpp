// Menus: the menu bar that a window class names, built from the program's menu resource.
// Picking an item posts WM_COMMAND with the item's identifier; "&" marks the mnemonic.
//
// A menu template is a header (WORD version 0, WORD size of what follows it) and the items of
// the bar: each a WORD of flags, a WORD identifier unless it is a popup, and its UTF-16 text; a
// popup's own items follow it, and MF_END marks the last item of each list. The resource
// compiler writes a separator as an item with no flags, no identifier and no text.
#include <QMenuBar>

#include <optional>

#include "core/ansi.h"
#include "core/internal.h"
#include "core/reader.h"

namespace win16 {

namespace {

LPCSTR resourceName(const std::string& name) {
    if (name.size() > 1 && name[0] == '#') return MAKEINTRESOURCE(std::stoi(name.substr(1)));
    return name.c_str();
}

struct MenuItem {
    WORD flags = 0;
    WORD id = 0;
    std::string text;
    std::vector<MenuItem> popup;
    bool isSeparator() const { return (flags & MF_SEPARATOR) || (!(flags & MF_POPUP) && id == 0 && text.empty()); }
};

constexpr int kMaxDepth = 8;  // popups within popups; a deeper template is refused

bool readItems(ByteReader& r, std::vector<MenuItem>* items, int depth) {
    if (depth > kMaxDepth) return false;
    for (;;) {
        MenuItem item;
        item.flags = r.word();
        if (!(item.flags & MF_POPUP)) item.id = r.word();
        item.text = r.text();
        if (!r.ok()) return false;
        if ((item.flags & MF_POPUP) && !readItems(r, &item.popup, depth + 1)) return false;
        bool last = item.flags & MF_END;
        items->push_back(std::move(item));
        if (last) return true;
    }
}

std::optional<std::vector<MenuItem>> readMenu(std::span<const BYTE> bytes) {
    ByteReader r(bytes.data(), bytes.size());
    WORD version = r.word();
    r.skip(r.word());
    std::vector<MenuItem> items;
    if (!r.ok() || version != 0 || !readItems(r, &items, 0)) return std::nullopt;
    return items;
}

void addItems(QWidget* menu, HWND frame, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        QString text = fromAnsi(item.text.c_str());
        if (item.flags & MF_POPUP) {
            auto* popup = new QMenu(text, menu);
            addItems(popup, frame, item.popup);
            if (auto* bar = qobject_cast<QMenuBar*>(menu)) bar->addMenu(popup);
            else if (auto* m = qobject_cast<QMenu*>(menu)) m->addMenu(popup);
        } else if (item.isSeparator()) {
            if (auto* m = qobject_cast<QMenu*>(menu)) m->addSeparator();
        } else {
            auto* action = new QAction(text, menu);
            UINT id = item.id;
            action->setData(id);
            QObject::connect(action, &QAction::triggered, [frame, id] { PostMessage(frame, WM_COMMAND, id, 0); });
            menu->addAction(action);
        }
    }
}

}  // namespace

QMenuBar* buildMenuBar(HWND frame, LPCSTR menuName, QWidget* parent) {
    std::string name = menuName;
    auto items = readMenu(findResourceBytes(RT_MENU, resourceName(name)));
    if (!items) return nullptr;
    auto* bar = new QMenuBar(parent);
    bar->setProperty("win16.passthrough", true);  // the menu handles its own keys and clicks
    bar->setNativeMenuBar(false);
    addItems(bar, frame, *items);
    return bar;
}

}  // namespace win16
