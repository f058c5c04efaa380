// Window classes: RegisterClass, and the built-in classes every program finds registered.
#include "core/ansi.h"
#include "core/internal.h"

namespace win16 {

// Fills the layer's list of window classes, which owns them. Built-in classes are appended by
// addClass with no check of the name, while RegisterClass first asks findClass and refuses a name
// already taken, so a program cannot replace a built-in class that is in the list.
void addClass(const char* name, UINT style, WNDPROC proc, HBRUSH background, bool control) {
    auto c = std::make_unique<WindowClass>();
    c->name = name;
    c->style = style;
    c->proc = proc;
    c->background = background;
    c->control = control;
    Layer::get().classes.push_back(std::move(c));
}

void registerBuiltInClasses() {
    registerControlClasses();
    registerListBoxClass();
    registerDialogClass();
}

}  // namespace win16

using namespace win16;

BOOL WINAPI RegisterClass(const WNDCLASS* wc) {
    auto& layer = Layer::get();
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || layer.findClass(wc->lpszClassName)) return FALSE;
    auto c = std::make_unique<WindowClass>();
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->icon = wc->hIcon;
    c->background = wc->hbrBackground;
    if (wc->lpszMenuName) {
        // A menu given by number is no readable string, so it is kept as text: 7 becomes "#7", a
        // form the resource lookup turns back into the number.
        c->menuName = IS_INTRESOURCE(wc->lpszMenuName)
                          ? "#" + std::to_string(reinterpret_cast<uintptr_t>(wc->lpszMenuName))
                          : wc->lpszMenuName;
    }
    layer.classes.push_back(std::move(c));
    return TRUE;
}
