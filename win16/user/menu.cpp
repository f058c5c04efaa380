// Menus: the menu bar that a window class names, built from the program's menu resource.
// Picking an item posts WM_COMMAND with the item's identifier; "&" marks the mnemonic.
#include <QMenuBar>

#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

namespace {

LPCSTR resourceName(const std::string& name) {
    if (name.size() > 1 && name[0] == '#') return MAKEINTRESOURCE(std::stoi(name.substr(1)));
    return name.c_str();
}

void addItems(QWidget* menu, HWND frame, const MENUITEMTEMPLATE* items) {
    for (const MENUITEMTEMPLATE* item = items; item && item->type != MENU_END; ++item) {
        QString text = fromAnsi(item->text ? item->text : "");
        if (item->type == MENU_SEPARATOR) {
            if (auto* m = qobject_cast<QMenu*>(menu)) m->addSeparator();
        } else if (item->type == MENU_POPUP) {
            auto* popup = new QMenu(text, menu);
            addItems(popup, frame, item->popup);
            if (auto* bar = qobject_cast<QMenuBar*>(menu)) bar->addMenu(popup);
            else if (auto* m = qobject_cast<QMenu*>(menu)) m->addMenu(popup);
        } else {
            auto* action = new QAction(text, menu);
            UINT id = item->id;
            action->setData(id);
            QObject::connect(action, &QAction::triggered, [frame, id] { PostMessage(frame, WM_COMMAND, id, 0); });
            menu->addAction(action);
        }
    }
}

}  // namespace

QMenuBar* buildMenuBar(HWND frame, LPCSTR menuName, QWidget* parent) {
    std::string name = menuName;
    auto* items = static_cast<const MENUITEMTEMPLATE*>(findResourceData(RT_MENU, resourceName(name)));
    if (!items) return nullptr;
    auto* bar = new QMenuBar(parent);
    bar->setProperty("win16.passthrough", true);  // the menu handles its own keys and clicks
    bar->setNativeMenuBar(false);
    addItems(bar, frame, items);
    return bar;
}

}  // namespace win16
