// ansi.h: Windows-1252 text to and from Qt's Unicode strings, at the layer's boundary with Qt.
// Letter case, ordering and the code page itself are in codepage.h.
#pragma once

#include <QByteArray>
#include <QString>

#include "codepage/codepage.h"

namespace win16 {

// The code page's own calls, as the layer's parts have always called them.
using codepage::ansiToLower;
using codepage::ansiToUnicode;
using codepage::ansiToUpper;
using codepage::ansiToUtf8;
using codepage::compareAnsiNoCase;
using codepage::unicodeToAnsi;
using codepage::utf8ToAnsi;

// Decodes `length` bytes (-1: up to the zero byte); every byte survives the round trip.
QString fromAnsi(const char* text, qsizetype length = -1);

// Encodes; a character with no Windows-1252 form, a surrogate pair included, becomes one '?'.
QByteArray toAnsi(const QString& text);

}  // namespace win16
