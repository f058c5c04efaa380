// Windows-1252 without Qt: the code page's characters, letter case, the order of sorted list
// boxes and UTF-8. The C library's Unicode case tables (locale C.UTF-8) are the reference for
// letter case, and UTF-8 is spelt out here from its definition.
#include "codepage/codepage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <random>
#include <set>
#include <string>

#include "support/windows1252.h"

namespace {

using codepage::ansiSortKey;
using codepage::ansiToLower;
using codepage::ansiToUnicode;
using codepage::ansiToUpper;
using codepage::compareAnsiNoCase;
using codepage::unicodeToAnsi;

TEST(Codepage, DecodesTheWindows1252Characters) {
    for (const windows1252::Character& c : windows1252::kCharacters) {
        EXPECT_EQ(ansiToUnicode(static_cast<unsigned char>(c.byte)), c.unicode) << std::hex << c.byte;
        EXPECT_EQ(unicodeToAnsi(c.unicode), c.byte) << std::hex << c.byte;
    }
}

TEST(Codepage, EveryByteSurvivesTheRoundTripAndNoTwoBytesShareACharacter) {
    std::set<char32_t> characters;
    for (int b = 0; b < 256; ++b) {
        const char32_t u = ansiToUnicode(static_cast<unsigned char>(b));
        EXPECT_EQ(unicodeToAnsi(u), b) << std::hex << b;
        characters.insert(u);
    }
    EXPECT_EQ(characters.size(), 256u);
}

TEST(Codepage, CharactersWithoutAWindows1252FormHaveNoByte) {
    // U+0100; the C1 control 0x80 (the byte 0x80 means €); both halves of a surrogate pair.
    for (char32_t u : {U'\u0100', U'\u0080', char32_t{0xD800}, char32_t{0xDC00}, U'\U0001F600', U'\u2603'})
        EXPECT_EQ(unicodeToAnsi(u), -1) << std::hex << static_cast<unsigned>(u);
}

// Unicode's simple case mapping is the reference: a byte's capital is the byte of its Unicode
// capital when the code page has one, else the byte itself (ß and µ).
unsigned char expectedCase(int b, bool upper) {
    const auto cp = static_cast<std::wint_t>(ansiToUnicode(static_cast<unsigned char>(b)));
    const auto mapped = static_cast<char32_t>(upper ? std::towupper(cp) : std::towlower(cp));
    const int back = unicodeToAnsi(mapped);
    return back < 0 ? static_cast<unsigned char>(b) : static_cast<unsigned char>(back);
}

TEST(Codepage, CaseFollowsUnicodeForEveryByte) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "the reference needs the C.UTF-8 locale";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(static_cast<unsigned char>(ansiToUpper(c)), expectedCase(b, true)) << std::hex << b;
        EXPECT_EQ(static_cast<unsigned char>(ansiToLower(c)), expectedCase(b, false)) << std::hex << b;
    }
}

TEST(Codepage, CaseOfTheCodePagesOddLetters) {
    const std::pair<int, int> pairs[] = {{'q', 'Q'}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E},
                                         {0xFF, 0x9F}, {0xE0, 0xC0}, {0xFE, 0xDE}};
    for (auto [small, capital] : pairs) {
        EXPECT_EQ(ansiToUpper(static_cast<char>(small)), static_cast<char>(capital)) << std::hex << small;
        EXPECT_EQ(ansiToLower(static_cast<char>(capital)), static_cast<char>(small)) << std::hex << capital;
    }
    const int unchanged[] = {0xDF, 0xB5, 0xF7, 0xD7, '@', '[', '`', '{', '1'};  // ß µ ÷ ×
    for (int same : unchanged) {
        EXPECT_EQ(ansiToUpper(static_cast<char>(same)), static_cast<char>(same)) << std::hex << same;
        EXPECT_EQ(ansiToLower(static_cast<char>(same)), static_cast<char>(same)) << std::hex << same;
    }
}

TEST(Codepage, CompareNoCaseUsesCapitalsAsUnsignedBytes) {
    struct Case {
        std::string a, b;
        int sign;
    };
    const Case cases[] = {
        {"dl1abc", "DL1ABC", 0},
        {"", "", 0},
        {"\xe9t\xe9", "\xc9T\xc9", 0},  // été
        {"\x9a\x9c\x9e\xff", "\x8a\x8c\x8e\x9f", 0},
        {"a", "b", -1},
        {"B", "a", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "a", -1},
        {"Z", "\xe9", -1},  // 0x5A before 0xC9: unsigned
        {"[", "a", 1},      // '[' 0x5B after 'A' 0x41: capitals, not small letters
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareAnsiNoCase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(compareAnsiNoCase(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
    }
}

// The sort keys of two texts, compared from the front, never contradict compareAnsiNoCase:
// texts of every byte value (NUL among them, next to the zeros that stand for a missing byte),
// in mixed letter case, of lengths around the keys' eight bytes, many sharing a prefix.
TEST(Codepage, SortKeysNeverContradictTheCompare) {
    const auto sign = [](auto a, auto b) { return (a > b) - (a < b); };
    const auto keyOrder = [&](const std::string& a, const std::string& b) {
        for (std::size_t from = 0; from < 24; from += 8)
            if (const int s = sign(ansiSortKey(a, from), ansiSortKey(b, from)); s != 0) return s;
        return 0;
    };
    struct Edge {
        std::string a, b;
        int byKey;
    };
    const Edge edges[] = {
        {"ab", std::string("ab\0", 3), 0},     // equal keys: only the compare tells
        {"abcdefgh", "ABCDEFGHi", -1},         // the second key tells
        {"\xE9t\xE9", "\xC9T\xC9", 0},          // été, ÉTÉ
        {"Z", "\xE9", -1},                     // unsigned bytes
        {"\x9F", "\xFF", 0},                    // Ÿ ÿ
    };
    for (const Edge& e : edges) EXPECT_EQ(keyOrder(e.a, e.b), e.byKey) << e.a << " / " << e.b;

    std::mt19937 rng(1252);
    const std::string stem = "dL1aBcDe\xE4\xC4\x9A";
    const auto randomText = [&] {
        std::string t = stem.substr(0, rng() % (stem.size() + 1));
        for (char& c : t)
            if (rng() % 2) c = rng() % 2 ? ansiToUpper(c) : ansiToLower(c);
        for (std::size_t extra = rng() % 14; extra > 0; --extra) t += static_cast<char>(rng() % 4 == 0 ? 0 : rng() % 256);
        return t;
    };
    int decidedByKey = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::string a = randomText(), b = randomText();
        const int byKey = keyOrder(a, b);
        if (byKey == 0) continue;
        ++decidedByKey;
        ASSERT_EQ(byKey, sign(compareAnsiNoCase(a, b), 0)) << testing::PrintToString(a) << " / "
                                                           << testing::PrintToString(b);
    }
    EXPECT_GT(decidedByKey, 100000) << "the texts should mostly differ within their keys";
}

// A key is the eight bytes in capitals, the first one highest: every byte value in every place,
// among plain ASCII (the word at a time) and beside a byte from 0x80 on (a byte at a time).
TEST(Codepage, SortKeysAreTheTextsCapitalsFirstByteHighest) {
    const auto byDefinition = [](const std::string& text, std::size_t from) {
        std::uint64_t key = 0;
        for (std::size_t i = from; i < from + 8; ++i)
            key = key << 8 | (i < text.size() ? static_cast<unsigned char>(ansiToUpper(text[i])) : 0);
        return key;
    };
    for (const std::string& around : {std::string("xY{`@zA_9"), std::string("xY{`@zA\xE4\x9A")})
        for (std::size_t at = 0; at < 8; ++at)
            for (int b = 0; b < 256; ++b) {
                std::string text = around;
                text[at] = static_cast<char>(b);
                EXPECT_EQ(ansiSortKey(text), byDefinition(text, 0)) << at << " " << b;
                EXPECT_EQ(ansiSortKey(text, 1), byDefinition(text, 1)) << at << " " << b;
            }
}

// UTF-8 of one character of the Basic Multilingual Plane, as its definition spells it.
std::string utf8Of(char32_t c) {
    const auto byte = [](unsigned v) { return static_cast<char>(v); };
    if (c < 0x80) return {byte(c)};
    if (c < 0x800) return {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
    return {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))};
}

TEST(Codepage, Utf8ConversionAgreesWithItsDefinitionForEveryByteAndComesBack) {
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = codepage::ansiToUtf8(byte);
        EXPECT_EQ(utf8, utf8Of(ansiToUnicode(static_cast<unsigned char>(b)))) << b;
        std::string back;
        ASSERT_TRUE(codepage::utf8ToAnsi(utf8, &back)) << b;
        EXPECT_EQ(back, byte);
    }
}

// Long texts of ASCII runs and other bytes mixed, some runs far longer than the pieces the
// conversion gathers, come out as the bytes' forms one after another.
TEST(Codepage, Utf8OfLongMixedTextsIsEachBytesFormInTurn) {
    std::mt19937 rng(1250);
    for (int i = 0; i < 300; ++i) {
        std::string text, expected;
        for (int run = rng() % 12; run >= 0; --run) {
            const bool high = rng() % 2;
            for (std::size_t n = rng() % (rng() % 4 ? 20 : 300); n > 0; --n) {
                const auto b = static_cast<unsigned char>(high ? 0x80 + rng() % 128 : 1 + rng() % 127);
                text += static_cast<char>(b);
                expected += utf8Of(ansiToUnicode(b));
            }
        }
        std::string out = "kept ";
        codepage::appendUtf8(out, text);
        ASSERT_EQ(out, "kept " + expected) << testing::PrintToString(text);
    }
}

TEST(Codepage, Utf8ThatIsBrokenOrOutsideTheCodePageStopsAtItsOffset) {
    struct Case {
        const char* utf8;
        char replacement;
        bool converted;
        std::size_t badAt;
        const char* ansi;
    };
    const Case cases[] = {
        {"M\xC3\xBCller \xE2\x82\xAC", 0, true, 0, "M\xFCller \x80"},
        {"ab\xE2\x98\x83", 0, false, 2, ""},            // a snowman has no byte
        {"ab\xE2\x98\x83!", '?', true, 0, "ab?!"},
        {"\xF0\x9F\x93\xBB", '?', true, 0, "?"},         // outside the BMP
        {"a\xC3", '?', false, 1, ""},                    // cut short
        {"a\x80z", '?', false, 1, ""},                   // a lone continuation byte
        {"\xC0\xAF", '?', false, 0, ""},                 // overlong '/'
        {"x\xED\xA0\x80", '?', false, 1, ""},            // a surrogate
        {"\xF4\x90\x80\x80", '?', false, 0, ""},         // past U+10FFFF
    };
    for (const Case& c : cases) {
        std::string out;
        std::size_t badAt = 99;
        EXPECT_EQ(codepage::utf8ToAnsi(c.utf8, &out, c.replacement, &badAt), c.converted) << c.utf8;
        if (c.converted) EXPECT_EQ(out, c.ansi) << c.utf8;
        else EXPECT_EQ(badAt, c.badAt) << c.utf8;
    }
}

// UTF-8 spelt out from its definition: the bits of the character after the lead byte's marker,
// six to each continuation byte.
std::string utf8ByDefinition(char32_t c) {
    const int length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (length == 1) return std::string(1, static_cast<char>(c));
    std::string bytes(static_cast<std::size_t>(length), '\0');
    for (int i = length - 1; i > 0; --i, c >>= 6) bytes[static_cast<std::size_t>(i)] = static_cast<char>(0x80 | (c & 0x3F));
    bytes[0] = static_cast<char>((0xF00 >> length) | c);
    return bytes;
}

TEST(Codepage, EveryCharacterEncodesByDefinitionAndDecodesBack) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are no characters
        std::string encoded;
        codepage::appendUtf8Character(encoded, c);
        ASSERT_EQ(encoded, utf8ByDefinition(c)) << std::hex << std::uint32_t{c};
        std::size_t length = 0;
        ASSERT_EQ(std::uint32_t{codepage::decodeUtf8(encoded + "z", 0, &length)}, std::uint32_t{c}) << std::hex << std::uint32_t{c};
        ASSERT_EQ(length, encoded.size()) << std::hex << std::uint32_t{c};
    }
}

TEST(Codepage, BytesThatMakeNoCharacterDecodeToNone) {
    const char* const noCharacter[] = {
        "\x80",              // a continuation byte alone
        "\xC3",              // cut off by the end
        "\xC3z",             // cut off by a byte that continues nothing
        "\xE2\x82",          // cut off in three
        "\xC0\xAF",          // overlong, in two
        "\xC1\xBF",
        "\xE0\x9F\xBF",      // overlong, in three
        "\xF0\x8F\xBF\xBF",  // overlong, in four
        "\xED\xA0\x80",      // a surrogate, high
        "\xED\xBF\xBF",      // and low
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xF5\x80\x80\x80",
        "\xFF",
    };
    for (const char* bytes : noCharacter) {
        std::size_t length = 99;
        EXPECT_EQ(std::uint32_t{codepage::decodeUtf8(bytes, 0, &length)}, 0u) << bytes;
        EXPECT_EQ(length, 0u) << bytes;
    }
    std::size_t length = 0;
    EXPECT_EQ(std::uint32_t{codepage::decodeUtf8("a\xC3\xBC", 1, &length)}, 0xFCu);  // from the offset given
    EXPECT_EQ(length, 2u);
}

}  // namespace
