// What the Win32 build's test seams (testing.cpp) set in the shim: the folder WinExec looks in
// before PATH. Not part of the program's windows.h.
#pragma once

#include <string>

// An empty folder restores the default, the folder of the running program.
void ShimSetProgramFolder(const std::string& folder);
