// testing_qt.h: for the layer's own tests, the Qt widget behind a handle.
#pragma once

#include <QWidget>

#include <windows.h>

namespace win16 {
// The widget that receives input for the window: a control itself, or a window's client area.
QWidget* widgetOf(HWND hwnd);
// The whole window: for top-level windows the Qt window, frame and menu bar included.
QWidget* outerWidgetOf(HWND hwnd);
}  // namespace win16
