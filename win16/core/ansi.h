// ansi.h: Windows-1252, the 8-bit text of the program's interface, and its conversion to and
// from Unicode. Qt has no converter for it, so the layer carries its own table.
#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

namespace win16 {

// Decodes `length` bytes (-1: up to the zero byte). The five bytes Windows-1252 leaves
// undefined (0x81 0x8D 0x8F 0x90 0x9D) become the C1 controls of the same value, so every
// byte survives a round trip through Unicode.
QString fromAnsi(const char* text, qsizetype length = -1);

// Encodes; a character with no Windows-1252 form, a surrogate pair included, becomes one '?'.
QByteArray toAnsi(const QString& text);

// Letter case over Windows-1252: a-z, à-þ (not ÷), š, œ, ž and ÿ have capitals; ß and µ have
// none in the code page and stay as they are.
char ansiToUpper(char c);
char ansiToLower(char c);

// Compares as unsigned bytes after ansiToUpper; a prefix sorts first. Negative, 0 or positive.
int compareAnsiNoCase(std::string_view a, std::string_view b);

}  // namespace win16
