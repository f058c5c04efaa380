// The Windows build's own list box (listbox.cpp).
#pragma once

#include <windows.h>

// Registers the list box as the local class "ListBox" of `instance` (once for each instance):
// the forms made with that instance get it in place of the system's.
void ShimRegisterListBox(HINSTANCE instance);
