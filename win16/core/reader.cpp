#include "core/reader.h"

#include "core/ansi.h"

namespace win16 {

std::string ByteReader::text(size_t units) {
    std::string out;
    for (size_t n = 0; ok_ && n < units; ++n) {
        WORD unit = word();
        if (!ok_ || unit == 0) break;
        bool highSurrogate = unit >= 0xD800 && unit < 0xDC00;
        if (highSurrogate && n + 1 < units && peekWord() >= 0xDC00 && peekWord() < 0xE000) {
            word();  // one '?' a character
            ++n;
        }
        int ansi = highSurrogate ? -1 : unicodeToAnsi(unit);
        out.push_back(ansi >= 0 ? static_cast<char>(ansi) : '?');
    }
    return ok_ ? out : std::string();
}

ResourceName ByteReader::name() {
    ResourceName n;
    if (peekWord() == 0xFFFF) {
        word();
        n.isOrdinal = true;
        n.ordinal = word();
    } else {
        n.text = text();
    }
    return n;
}

}  // namespace win16
