// A resource's bytes as a Windows program reaches them: found, loaded and locked.
#pragma once

#include <windows.h>

#include <span>

#include "testing.h"

namespace win16test {

inline std::span<const BYTE> resourceBytes(LPCSTR name, LPCSTR type) {
    HINSTANCE inst = win16::testInstance();
    HRSRC found = FindResource(inst, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(inst, found);
    auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
    GlobalUnlock(loaded);
    FreeResource(loaded);  // the bytes stay in the image
    return {bytes, SizeofResource(inst, found)};
}

}  // namespace win16test
