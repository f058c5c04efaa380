// Windows-1252 and UTF-8 both ways, letter case and the no-case order, and the command line's
// wildcard patterns and terminal text, on arbitrary bytes.
//
// The input: two bytes that cut the rest into three texts a, b and c, then the bytes. The
// whole rest is also read once as Windows-1252 and once as UTF-8.
#include <algorithm>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/text.h"
#include "fuzz_support.h"

namespace {

using fuzz::escaped;

int sign(int x) { return (x > 0) - (x < 0); }

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = codepage::ansiToUpper(c);
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = codepage::ansiToLower(c);
    return out;
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void checkAnsiThroughUtf8(std::string_view ansi) {
    const std::string utf8 = codepage::ansiToUtf8(ansi);
    std::string back;
    std::size_t badAt = 12345;
    FUZZ_CHECK(codepage::utf8ToAnsi(utf8, &back, 0, &badAt),
               escaped(ansi) + " -> " + escaped(utf8) + ", stopped at " + std::to_string(badAt));
    FUZZ_CHECK(back == ansi, escaped(ansi) + " -> " + escaped(back));
    const auto characters =
        static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return !isContinuation(c); }));
    FUZZ_CHECK(characters == ansi.size(), escaped(utf8));
    // The terminal's form: UTF-8 still, with no control character left to move the cursor.
    const std::string shown = dbxtool::displayText(ansi);
    FUZZ_CHECK(codepage::utf8ToAnsi(shown, &back, '?'), escaped(shown));
    FUZZ_CHECK(std::none_of(shown.begin(), shown.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
               escaped(shown));
}

void checkUtf8ToAnsi(std::string_view utf8) {
    std::string ansi, replaced, piece;
    std::size_t badAt = 0, replacedBadAt = 0;
    const bool whole = codepage::utf8ToAnsi(utf8, &ansi, 0, &badAt);
    const bool wholeReplaced = codepage::utf8ToAnsi(utf8, &replaced, '?', &replacedBadAt);
    if (whole) {
        // Text that converts converts back to the same bytes: no overlong form, no other way round.
        FUZZ_CHECK(codepage::ansiToUtf8(ansi) == utf8, escaped(utf8) + " -> " + escaped(ansi));
        FUZZ_CHECK(wholeReplaced && replaced == ansi, escaped(replaced));
    } else {
        FUZZ_CHECK(badAt < utf8.size(), std::to_string(badAt));
        // Everything before the character that stopped it converts, and back to the same bytes.
        FUZZ_CHECK(codepage::utf8ToAnsi(utf8.substr(0, badAt), &piece), escaped(utf8.substr(0, badAt)));
        FUZZ_CHECK(codepage::ansiToUtf8(piece) == utf8.substr(0, badAt), escaped(piece));
        FUZZ_CHECK(!wholeReplaced || replaced.size() > piece.size(), escaped(replaced));
        if (!wholeReplaced)
            FUZZ_CHECK(replacedBadAt >= badAt, std::to_string(replacedBadAt) + " before " + std::to_string(badAt));
    }
    if (wholeReplaced) {
        // One byte a character, '?' for each without a Windows-1252 form.
        const auto characters = static_cast<std::size_t>(
            std::count_if(utf8.begin(), utf8.end(), [](char c) { return !isContinuation(c); }));
        FUZZ_CHECK(replaced.size() == characters, escaped(utf8) + " -> " + escaped(replaced));
    }
    // The command line's conversion: the same when all converts, else '?' where it did not.
    std::string argument;
    const bool storable = dbxtool::argumentToAnsi(utf8, &argument);
    FUZZ_CHECK(storable == whole, escaped(utf8));
    if (whole) FUZZ_CHECK(argument == ansi, escaped(argument));
    if (wholeReplaced) FUZZ_CHECK(argument == replaced, escaped(argument) + " for " + escaped(replaced));
    FUZZ_CHECK(argument.size() <= utf8.size(), escaped(argument));
}

void checkCase(std::string_view a, std::string_view b, std::string_view c) {
    const int ab = codepage::compareAnsiNoCase(a, b);
    FUZZ_CHECK(sign(ab) == -sign(codepage::compareAnsiNoCase(b, a)), escaped(a) + " " + escaped(b));
    FUZZ_CHECK(codepage::compareAnsiNoCase(a, a) == 0, escaped(a));
    FUZZ_CHECK(codepage::compareAnsiNoCase(upper(a), a) == 0 && codepage::compareAnsiNoCase(lower(a), a) == 0, escaped(a));
    FUZZ_CHECK(upper(upper(a)) == upper(a) && lower(lower(a)) == lower(a) && upper(lower(a)) == upper(a), escaped(a));
    FUZZ_CHECK(sign(ab) == sign(upper(a).compare(upper(b))), escaped(a) + " " + escaped(b));
    if (!b.empty()) FUZZ_CHECK(codepage::compareAnsiNoCase(a, std::string(a) + std::string(b)) < 0, escaped(a));
    const int bc = codepage::compareAnsiNoCase(b, c), ac = codepage::compareAnsiNoCase(a, c);
    if (ab <= 0 && bc <= 0) FUZZ_CHECK(ac <= 0, escaped(a) + " " + escaped(b) + " " + escaped(c));
    if (ab == 0 && bc == 0) FUZZ_CHECK(ac == 0, escaped(a) + " " + escaped(c));
}

// Whether the pattern matches, worked out as a table: matched[i][j] when its first i characters
// match the first j of the text. Letters compare by the code page's capitals.
bool tableMatch(std::string_view p, std::string_view t) {
    std::vector<std::vector<char>> matched(p.size() + 1, std::vector<char>(t.size() + 1, 0));
    matched[0][0] = 1;
    for (std::size_t i = 1; i <= p.size(); ++i) {
        const char pc = p[i - 1];
        for (std::size_t j = 0; j <= t.size(); ++j) {
            if (pc == '*')
                matched[i][j] = matched[i - 1][j] || (j > 0 && matched[i][j - 1]);
            else if (j > 0)
                matched[i][j] =
                    matched[i - 1][j - 1] && (pc == '?' || codepage::ansiToUpper(pc) == codepage::ansiToUpper(t[j - 1]));
        }
    }
    return matched[p.size()][t.size()];
}

void checkPattern(std::string_view pattern, std::string_view text) {
    const std::string_view p = pattern.substr(0, 64), t = text.substr(0, 256);
    const dbxtool::Pattern compiled(p);
    const bool matches = compiled.matches(t);
    FUZZ_CHECK(matches == tableMatch(p, t), escaped(p) + " on " + escaped(t));
    // The quick test before a record is looked at field by field never turns a match away.
    if (matches) FUZZ_CHECK(compiled.mayMatchWithin(t.data(), t.size()), escaped(p) + " on " + escaped(t));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterPrivateFolder("fuzz_codepage", argc, argv);  // as every target, though this one writes no file
    for (unsigned b = 0; b < 256; ++b) {
        const int back = codepage::unicodeToAnsi(codepage::ansiToUnicode(static_cast<unsigned char>(b)));
        FUZZ_CHECK(back == static_cast<int>(b), std::to_string(b));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view rest = input.substr(std::min<std::size_t>(size, 2));
    const std::size_t cut1 = size > 0 ? data[0] % (rest.size() + 1) : 0;
    const std::size_t cut2 = size > 1 ? cut1 + data[1] % (rest.size() - cut1 + 1) : cut1;
    const std::string_view a = rest.substr(0, cut1), b = rest.substr(cut1, cut2 - cut1), c = rest.substr(cut2);

    checkAnsiThroughUtf8(rest);
    checkUtf8ToAnsi(rest);
    checkCase(a, b, c);
    checkPattern(a, b);
    checkPattern(a, upper(b));
    // A code point from the input: when the code page has it, its byte stands for it.
    if (rest.size() >= 3) {
        const char32_t u = (static_cast<unsigned char>(rest[0]) << 16 | static_cast<unsigned char>(rest[1]) << 8 |
                            static_cast<unsigned char>(rest[2])) %
                           0x110000;
        const int byte = codepage::unicodeToAnsi(u);
        FUZZ_CHECK(byte < 0 || codepage::ansiToUnicode(static_cast<unsigned char>(byte)) == u, std::to_string(u));
    }
    return 0;
}
