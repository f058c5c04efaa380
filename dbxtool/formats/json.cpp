/*
 * Escapes or converts text byte by byte straight into the caller's buffer, with no bounds check
 * and no quotes or NUL added.
 */
#include "dbxtool/formats/json.h"

#include <cstring>

#include "codepage/codepage.h"

namespace dbxtool {

char* putJsonText(char* to, std::string_view ansi) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : ansi) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            *to++ = '\\';
            *to++ = c;
        } else if (b < 0x20) {
            std::memcpy(to, "\\u00", 4);
            to += 4;
            *to++ = kHex[b >> 4];
            *to++ = kHex[b & 15];
        } else {
            // Plain ASCII takes this path too, not only bytes from 0x80 on.
            const codepage::Utf8Form& form = codepage::kUtf8Forms[b];
            std::memcpy(to, form.bytes, 3);  // the room is there; only `length` counts
            to += form.length;
        }
    }
    return to;
}

}  // namespace dbxtool
