#include "core/ansi.h"

#include <cstring>

namespace win16 {

QString fromAnsi(const char* text, qsizetype length) {
    if (!text) return {};
    if (length < 0) length = static_cast<qsizetype>(std::strlen(text));
    QString result(length, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < length; ++i)
        out[i] = QChar(static_cast<char16_t>(ansiToUnicode(static_cast<unsigned char>(text[i]))));
    return result;
}

QByteArray toAnsi(const QString& text) {
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            result.append('?');  // one character outside the BMP, one '?'
            ++i;
            continue;
        }
        const int b = unicodeToAnsi(u);
        result.append(b >= 0 ? static_cast<char>(b) : '?');
    }
    return result;
}

}  // namespace win16
