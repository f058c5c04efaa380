/*
 * Converts between Windows-1252 and UTF-8, folds letter case and orders text, mostly by looking
 * bytes up in tables built at compile time. kHighControls is the one source for 0x80-0x9F:
 * unicodeOf reads it by index, unicodeToAnsi searches it for the way back, and kUtf8Forms derives
 * from it. compareAnsiNoCase and ansiSortKey both follow kCase.upper, which keeps their orders the
 * same. Text going to UTF-8 passes through asciiRun and the form table; text coming back is
 * decoded one character at a time and then looked up.
 */
#include "codepage/codepage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace codepage {

namespace {

// What 0x80-0x9F stand for; the undefined bytes keep their own value as C1 controls.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

struct CaseTables {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
};

constexpr CaseTables makeCaseTables() {
    CaseTables t;
    // Each byte starts as its own counterpart, so those never paired below, such as digits and ß,
    // pass through unchanged.
    for (unsigned i = 0; i < 256; ++i) t.upper[i] = t.lower[i] = static_cast<unsigned char>(i);
    const auto pair = [&t](unsigned small, unsigned capital) {
        t.upper[small] = static_cast<unsigned char>(capital);
        t.lower[capital] = static_cast<unsigned char>(small);
    };
    for (unsigned c = 'a'; c <= 'z'; ++c) pair(c, c - 0x20);
    for (unsigned c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7) pair(c, c - 0x20);  // ÷ and × are no letters
    pair(0x9A, 0x8A);                      // š Š
    pair(0x9C, 0x8C);                      // œ Œ
    pair(0x9E, 0x8E);                      // ž Ž
    // Outside the loop above because 0xFF - 0x20 is 0xDF, which is ß.
    pair(0xFF, 0x9F);                      // ÿ Ÿ
    return t;
}

constexpr CaseTables kCase = makeCaseTables();

// Where char is signed, 0xE4 would be a negative index without this.
unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

constexpr char32_t unicodeOf(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char32_t{byte};
}

// Three bytes are enough: 0x80 is U+20AC and gives E2 82 AC. Shorter forms are padded with zeros,
// since appendTranslated copies three bytes and advances by length.
constexpr Utf8Form utf8FormOf(char32_t u) {  // every character of the code page lies in the BMP
    char bytes[4] = {};
    const std::size_t length = encodeUtf8(u, bytes);
    return Utf8Form{{bytes[0], bytes[1], bytes[2]}, static_cast<unsigned char>(length)};
}

constexpr std::array<Utf8Form, 256> makeUtf8Forms() {
    std::array<Utf8Form, 256> forms{};
    for (unsigned b = 0; b < 256; ++b) forms[b] = utf8FormOf(unicodeOf(static_cast<unsigned char>(b)));
    return forms;
}

}  // namespace

// The header's extern declaration gives this external linkage; constexpr alone would make it
// internal.
constexpr std::array<Utf8Form, 256> kUtf8Forms = makeUtf8Forms();

char32_t ansiToUnicode(unsigned char byte) { return unicodeOf(byte); }

int unicodeToAnsi(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
    // U+0081 is found here as itself, but U+0080 is not, because byte 0x80 is the euro sign.
    for (unsigned i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == u) return static_cast<int>(0x80 + i);
    return -1;
}

char ansiToUpper(char c) { return static_cast<char>(kCase.upper[byteOf(c)]); }

char ansiToLower(char c) { return static_cast<char>(kCase.lower[byteOf(c)]); }

int compareAnsiNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int x = kCase.upper[byteOf(a[i])];
        const int y = kCase.upper[byteOf(b[i])];
        if (x != y) return x - y;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::size_t asciiRun(const char* from, std::size_t count) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, from + i, 8);
        // The byte loop below then finds the exact place within this word.
        if (word & kHighBits) break;
    }
    while (i < count && byteOf(from[i]) < 0x80) ++i;
    return i;
}

void appendUtf8(std::string& out, std::string_view text) {
    appendTranslated(out, text, asciiRun, [](unsigned char b) { return b < 0x80; }, kUtf8Forms);
}

// Eight plain ASCII bytes with a-z as capitals, in one word: a byte from 0x61 to 0x7A is the
// one that reaches 0x80 when 0x1F is added and not when 0x05 is (no byte carries into the next).
std::uint64_t asciiCapitals(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    // For 'a', 0x61 + 0x1F = 0x80 sets the bit, and 0x80 >> 2 = 0x20 is the distance to 'A'. '{'
    // drops out because 0x7B + 0x05 is 0x80 too.
    const std::uint64_t small = (word + 0x1F * kOnes) & ~(word + 0x05 * kOnes) & (0x80 * kOnes);
    return word - (small >> 2);
}

std::uint64_t ansiSortKey(std::string_view text, std::size_t from) {
    if (from < text.size() && text.size() - from >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + from, 8);
        if ((word & 0x8080808080808080ull) == 0) {
            word = asciiCapitals(word);
            // The first character must be the most significant byte for integer order to be text
            // order.
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            return word;
        }
    }
    std::uint64_t key = 0;
    // "ab" gives 0x4142, shifted up by 48 bits. With nothing left the result is 0 without
    // shifting, as a shift by 64 would be undefined.
    const std::size_t end = std::min(text.size(), from + 8);
    for (std::size_t i = from; i < end; ++i) key = key << 8 | kCase.upper[byteOf(text[i])];
    // The missing bytes count as zeros at the low end.
    return end > from ? key << (8 * (from + 8 - end)) : 0;
}

std::string ansiToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    appendUtf8(out, text);
    return out;
}

char32_t decodeUtf8(std::string_view text, std::size_t at, std::size_t* size) {
    const unsigned char lead = byteOf(text[at]);
    *size = 0;
    if (lead < 0x80) {
        *size = 1;
        return lead;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t u = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byteOf(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        u = (u << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < kSmallest[length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
    *size = length;
    return u;
}

bool utf8ToAnsi(std::string_view text, std::string* out, char replacement, std::size_t* badAt) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return byteOf(c) < 0x80; })) {
        out->assign(text);  // ASCII is the same in both
        return true;
    }
    // On failure *out keeps what was converted before the stop.
    out->clear();
    out->reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t size = 0;
        const char32_t u = decodeUtf8(text, at, &size);
        const int byte = size == 0 ? -1 : unicodeToAnsi(u);
        // Size 0 must stop even with a replacement, or `at` would never advance.
        if (byte < 0 && (size == 0 || replacement == 0)) {
            if (badAt) *badAt = at;
            return false;
        }
        *out += byte < 0 ? replacement : static_cast<char>(byte);
        at += size;
    }
    return true;
}

}  // namespace codepage
