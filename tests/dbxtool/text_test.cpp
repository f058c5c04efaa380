// Wildcard patterns over Windows-1252 text, and station texts made safe for a terminal.
#include "dbxtool/shared/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "codepage/codepage.h"

namespace {

TEST(Pattern, MatchesWholeTextsWithStarsAndQuestionMarksInEitherCase) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"DL1ABC", "dl1abc", true},
        {"DL1ABC", "DL1ABCD", false},
        {"DL*", "DL1ABC", true},
        {"DL*", "XDL1ABC", false},
        {"*ABC", "DL1ABC", true},
        {"D?1*", "DL1ABC", true},
        {"D?1*", "D1ABC", false},
        {"*m\xFCller*", "Lieschen M\xDCLLER-Schulze", true},  // ü and Ü
        {"*stra\xDF"
         "e*",
         "Hauptstra\xDF"
         "e 1",
         true},  // ß has no capital and matches itself
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c*", "xxaxxcxxbxx", false},
        {"*", "", true},
        {"?", "", false},
        {"", "", true},
        {"**?**", "x", true},
        {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const Case& c : cases) {
        const dbxtool::Pattern pattern(c.pattern);
        EXPECT_EQ(pattern.matches(c.text), c.matches) << c.pattern << " / " << c.text;
        // The quick test before the fields never turns away a text that matches.
        if (c.matches) {
            EXPECT_TRUE(pattern.mayMatchWithin(c.text, std::strlen(c.text))) << c.pattern;
        }
    }
}

TEST(Pattern, TheQuickTestFindsItsRunAnywhereInARecord) {
    const dbxtool::Pattern pattern("*m\xFCller*");
    for (const std::size_t size : {40, 438}) {  // a short text and a whole record
        for (std::size_t at = 0; at + 6 <= size; ++at) {
            std::string bytes(size, 'x');
            bytes.replace(at, 6, at % 2 ? "M\xDCLLeR" : "m\xFCllEr");
            EXPECT_TRUE(pattern.mayMatchWithin(bytes.data(), bytes.size())) << size << " " << at;
            EXPECT_FALSE(pattern.mayMatchWithin(bytes.data(), at + 5)) << size << " " << at;  // cut short
            bytes[at + 4] = 'X';
            EXPECT_FALSE(pattern.mayMatchWithin(bytes.data(), bytes.size())) << size << " " << at;
        }
    }
    EXPECT_FALSE(pattern.mayMatchWithin("MULLER mueller", 14));
    // \xFF and \x9F (ÿ and Ÿ) differ in two bits; the bytes that share the others are no match.
    const dbxtool::Pattern y("*\xFF*");
    EXPECT_TRUE(y.mayMatchWithin("ab\x9F", 3));
    EXPECT_TRUE(y.mayMatchWithin(std::string(100, '\xFF').c_str(), 100));
    EXPECT_FALSE(y.mayMatchWithin(std::string(100, '\xBF').c_str(), 100));
    EXPECT_FALSE(y.mayMatchWithin("\xDF\xBF", 2));
}

// Printable ASCII as it is, every other byte as its UTF-8 form or U+FFFD, in long texts of
// both mixed, some runs far longer than the pieces gathered at a time.
TEST(DisplayText, LongMixedTextsShowEachByteInTurn) {
    std::mt19937 rng(1252);
    for (int i = 0; i < 300; ++i) {
        std::string text, expected;
        for (int run = rng() % 12; run >= 0; --run) {
            const bool printable = rng() % 2;
            for (std::size_t n = rng() % (rng() % 4 ? 20 : 300); n > 0; --n) {
                const auto b = static_cast<unsigned char>(printable ? 0x20 + rng() % 95 : rng() % 256);
                text += static_cast<char>(b);
                expected += b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b))
                            : dbxtool::isNoText(b) ? "\xEF\xBF\xBD"
                                                   : codepage::ansiToUtf8(std::string(1, static_cast<char>(b)));
            }
        }
        ASSERT_EQ(dbxtool::displayText(text), expected) << testing::PrintToString(text);
    }
}

TEST(DisplayText, ShowsTextAsUtf8AndControlCharactersAsReplacements) {
    EXPECT_EQ(dbxtool::displayText("M\xFCller \x80"), "M\xC3\xBCller \xE2\x82\xAC");
    // An escape sequence that would recolour a terminal, a bell and an undefined byte.
    EXPECT_EQ(dbxtool::displayText("a\x1B[31mb\x07\x81"), "a\xEF\xBF\xBD[31mb\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
