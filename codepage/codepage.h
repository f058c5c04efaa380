// codepage.h: Windows-1252, the 8-bit text of the program's interface, without any Qt: letter
// case, the order of sorted list boxes, and conversion to and from UTF-8. The layer converts at
// its boundary with Qt through its own ansi.h; the file work's tools that show the station files
// as text use this alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace codepage {

// The Unicode character a byte stands for. The five bytes Windows-1252 leaves undefined (0x81
// 0x8D 0x8F 0x90 0x9D) become the C1 controls of the same value, so every byte survives a round
// trip through Unicode.
char32_t ansiToUnicode(unsigned char byte);
// The byte for a character, or -1 when Windows-1252 has none.
int unicodeToAnsi(char32_t character);

// Letter case over Windows-1252: a-z, à-þ (not ÷), š, œ, ž and ÿ have capitals; ß and µ have
// none in the code page and stay as they are.
char ansiToUpper(char c);
char ansiToLower(char c);

// Compares as unsigned bytes after ansiToUpper; a prefix sorts first. Negative, 0 or positive.
int compareAnsiNoCase(std::string_view a, std::string_view b);

// Eight bytes of `text` from `from` on after ansiToUpper, the first in the highest byte, zeros
// past the text's end: a key that sorts as compareAnsiNoCase without touching the text again.
// Where two texts' keys from the same place differ (and all keys before it were equal), the
// smaller key's text sorts first; equal keys decide nothing.
std::uint64_t ansiSortKey(std::string_view text, std::size_t from = 0);

// Writes the UTF-8 form of `character` (at most U+10FFFF) to `out`, which has room for four
// bytes; returns how many it took, one to four.
constexpr std::size_t encodeUtf8(char32_t character, char* out) {
    if (character < 0x80) {
        out[0] = static_cast<char>(character);
        return 1;
    }
    if (character < 0x800) {
        out[0] = static_cast<char>(0xC0 | (character >> 6));
        out[1] = static_cast<char>(0x80 | (character & 0x3F));
        return 2;
    }
    if (character < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (character >> 12));
        out[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (character & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (character >> 18));
    out[1] = static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (character & 0x3F));
    return 4;
}
// The same, appended to `out`.
inline void appendUtf8Character(std::string& out, char32_t character) {
    char bytes[4];
    out.append(bytes, encodeUtf8(character, bytes));
}

// The character that the UTF-8 bytes at text[at] make, and in *length how many bytes it takes;
// *length is 0 (and the result 0) when they make none: a byte that begins no character, a
// character cut off by the text's end or by a byte that continues none, an overlong form, a
// surrogate, or a value past U+10FFFF. Every check of UTF-8 of the program's is this one.
char32_t decodeUtf8(std::string_view text, std::size_t at, std::size_t* length);

// Windows-1252 bytes as UTF-8.
std::string ansiToUtf8(std::string_view text);
// The same, appended to `out`: runs of plain ASCII are copied whole, the other bytes' forms come
// from kUtf8Forms.
void appendUtf8(std::string& out, std::string_view text);

// A byte's UTF-8 form, one to three bytes, worked out once for every byte.
struct Utf8Form {
    char bytes[3];
    unsigned char length;
};
extern const std::array<Utf8Form, 256> kUtf8Forms;

// How many bytes from `from` on, at most `count`, are plain ASCII (below 0x80).
std::size_t asciiRun(const char* from, std::size_t count);

// Appends `text` to `out` with some bytes translated through `forms`: the runs `plainRun(from,
// count)` measures are copied whole; the bytes after each, up to the next one `isPlain` takes,
// go through the table and a small buffer in one append. The two must agree on what is plain.
template <typename PlainRun, typename IsPlain>
void appendTranslated(std::string& out, std::string_view text, const PlainRun& plainRun, const IsPlain& isPlain,
                      const std::array<Utf8Form, 256>& forms) {
    const char* from = text.data();
    const std::size_t count = text.size();
    for (std::size_t at = 0; at < count;) {
        const std::size_t run = plainRun(from + at, count - at);
        out.append(from + at, run);
        at += run;
        char converted[192];
        char* to = converted;
        for (; at < count && to + 3 <= std::end(converted); ++at) {
            const auto b = static_cast<unsigned char>(from[at]);
            if (isPlain(b)) break;
            std::memcpy(to, forms[b].bytes, 3);
            to += forms[b].length;
        }
        out.append(converted, static_cast<std::size_t>(to - converted));
    }
}

// UTF-8 as Windows-1252. A character without a Windows-1252 form becomes `replacement` when it
// is not 0, else the conversion stops there; bytes that are not UTF-8 always stop it. Returns
// true when all of `text` was converted; otherwise *badAt (when given) is the byte offset of the
// character that stopped it.
bool utf8ToAnsi(std::string_view text, std::string* out, char replacement = 0, std::size_t* badAt = nullptr);

}  // namespace codepage
