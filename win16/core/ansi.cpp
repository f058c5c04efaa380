#include "core/ansi.h"

#include <array>
#include <cstring>

namespace win16 {

namespace {

// What 0x80-0x9F stand for; the undefined bytes keep their own value as C1 controls.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char16_t decode(unsigned char b) {
    return b >= 0x80 && b <= 0x9F ? kHighControls[b - 0x80] : char16_t{b};
}

// The byte for a BMP character, or 0 for none (U+0000 itself is handled by the caller).
unsigned char encode(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
    for (unsigned i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == u) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

struct CaseTables {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
};

constexpr CaseTables makeCaseTables() {
    CaseTables t;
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
    pair(0xFF, 0x9F);                      // ÿ Ÿ
    return t;
}

constexpr CaseTables kCase = makeCaseTables();

unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

}  // namespace

QString fromAnsi(const char* text, qsizetype length) {
    if (!text) return {};
    if (length < 0) length = static_cast<qsizetype>(std::strlen(text));
    QString result(length, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < length; ++i) out[i] = QChar(decode(byteOf(text[i])));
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
        const unsigned char b = encode(u);
        result.append(b != 0 || u == 0 ? static_cast<char>(b) : '?');
    }
    return result;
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

}  // namespace win16
