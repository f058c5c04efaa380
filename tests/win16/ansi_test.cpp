#include "core/ansi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using win16::ansiToLower;
using win16::ansiToUpper;
using win16::compareAnsiNoCase;
using win16::fromAnsi;
using win16::toAnsi;

QByteArray byte(int b) { return QByteArray(1, static_cast<char>(b)); }

TEST(Ansi, DecodesTheWindows1252Characters) {
    struct Case {
        int byte;
        char16_t unicode;
    };
    const Case cases[] = {
        {0x41, u'A'},    {0x80, u'€'},    {0x84, u'„'},    {0x8A, u'Š'},    {0x8C, u'Œ'},
        {0x91, u'‘'},    {0x94, u'”'},    {0x96, u'–'},    {0x97, u'—'},    {0x99, u'™'},
        {0x9F, u'Ÿ'},    {0xA0, 0x00A0},  {0xE9, u'é'},    {0xFF, u'ÿ'},    {0x81, 0x0081},
        {0x8D, 0x008D},  {0x8F, 0x008F},  {0x90, 0x0090},  {0x9D, 0x009D},
    };
    for (const Case& c : cases) {
        const QByteArray in = byte(c.byte);
        EXPECT_EQ(fromAnsi(in.constData()), QString(QChar(c.unicode))) << std::hex << c.byte;
        EXPECT_EQ(toAnsi(QString(QChar(c.unicode))), in) << std::hex << c.byte;
    }
}

TEST(Ansi, EveryByteSurvivesTheRoundTripAndNoTwoBytesShareACharacter) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
    const QString text = fromAnsi(all.constData(), all.size());
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toAnsi(text), all);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(text.indexOf(text[b]), b) << std::hex << b;
}

TEST(Ansi, LengthMinusOneStopsAtTheZeroByteAnExplicitLengthDoesNot) {
    const char text[] = "ab\0cd";
    EXPECT_EQ(fromAnsi(text), QString("ab"));
    EXPECT_EQ(fromAnsi(text, 5), QString::fromUtf16(u"ab\0cd", 5));
    EXPECT_EQ(fromAnsi(text, 1), QString("a"));
    EXPECT_TRUE(fromAnsi(nullptr).isEmpty());
}

TEST(Ansi, CharactersWithoutAWindows1252FormBecomeOneQuestionMarkEach) {
    struct Case {
        QString text;
        QByteArray ansi;
    };
    const Case cases[] = {
        {QString::fromUtf16(u"a€b"), "a\x80" "b"},
        {QString::fromUtf16(u"Āx"), "?x"},                 // U+0100
        {QString::fromUtf16(u"\u0080"), "?"},             // byte 0x80 means €, not this control
        {QString::fromUtf16(u"a\U0001F600b"), "a?b"},      // outside the BMP: a pair, one '?'
        {QString::fromUtf16(u"\U0001F600\U0001F600"), "??"},
        {QString(QChar(0xD800)) + "x", "?x"},              // a lone high surrogate
        {"x" + QString(QChar(0xDC00)), "x?"},              // a lone low surrogate
        {QString::fromUtf16(u"\0z", 2), QByteArray("\0z", 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(toAnsi(c.text), c.ansi) << c.text.toStdString();
}

// Qt's simple Unicode case mapping is the reference: a byte's capital is the byte of its
// Unicode capital when the code page has one, else the byte itself (ß and µ).
unsigned char expectedCase(int b, bool upper) {
    const char32_t cp = fromAnsi(byte(b).constData(), 1)[0].unicode();
    const char32_t mapped = upper ? QChar::toUpper(cp) : QChar::toLower(cp);
    const QByteArray back = toAnsi(QString(QChar(static_cast<char16_t>(mapped))));
    return back == "?" && mapped != U'?' ? static_cast<unsigned char>(b)
                                          : static_cast<unsigned char>(back[0]);
}

TEST(Ansi, CaseFollowsUnicodeForEveryByte) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(static_cast<unsigned char>(ansiToUpper(c)), expectedCase(b, true)) << std::hex << b;
        EXPECT_EQ(static_cast<unsigned char>(ansiToLower(c)), expectedCase(b, false)) << std::hex << b;
    }
}

TEST(Ansi, CaseOfTheCodePagesOddLetters) {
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

TEST(Ansi, CompareNoCaseUsesCapitalsAsUnsignedBytes) {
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

}  // namespace

TEST(Ansi, Utf8ConversionAgreesWithQtForEveryByteAndComesBack) {
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = win16::ansiToUtf8(byte);
        EXPECT_EQ(utf8, win16::fromAnsi(byte.c_str()).toUtf8().toStdString()) << b;
        std::string back;
        ASSERT_TRUE(win16::utf8ToAnsi(utf8, &back)) << b;
        EXPECT_EQ(back, byte);
    }
}

TEST(Ansi, Utf8ThatIsBrokenOrOutsideTheCodePageStopsAtItsOffset) {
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
        EXPECT_EQ(win16::utf8ToAnsi(c.utf8, &out, c.replacement, &badAt), c.converted) << c.utf8;
        if (c.converted) EXPECT_EQ(out, c.ansi) << c.utf8;
        else EXPECT_EQ(badAt, c.badAt) << c.utf8;
    }
}
