// json.h: Windows-1252 text as the inside of a JSON string, in UTF-8.
#pragma once

#include <string_view>

#include "dbxtool/shared/lanes.h"

namespace dbxtool {

// The bytes a JSON string cannot hold as they are: " and \, control characters, and those from
// 0x80 on, which are written as UTF-8.
inline lanes::Mask needsJsonEscape(lanes::Bytes v) { return lanes::controlOrHigh(v) | (v == '"') | (v == '\\'); }

// Windows-1252 bytes as the inside of a JSON string, in UTF-8: " and \ escaped, control
// characters as \u00XX. `to` has room for six bytes a byte; returns the end.
char* putJsonText(char* to, std::string_view ansi);

}  // namespace dbxtool
