// What the Win32 build's test seams (testing.cpp) set in the shim: the folder WinExec looks in
// before PATH. Not part of the program's windows.h.
#pragma once

#include <windows.h>

#include <string>

// An empty folder restores the default, the folder of the running program.
void ShimSetProgramFolder(const std::string& folder);

// A message the seams hand to a window straight, as if this thread had just taken it from its
// queue, as the window system's own would be: the forms judge by it whether the user moved the
// focus.
void ShimNoteTaken(const MSG& message);
