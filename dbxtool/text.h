// text.h: station texts on the command line: wildcard patterns, and Windows-1252 bytes shown
// as UTF-8 on a terminal.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace dbxtool {

// A pattern with `*` (any run of characters, none included) and `?` (one character), matched
// against a whole text, letters compared without regard to case (ä and Ä alike). Both are
// Windows-1252 bytes.
class Pattern {
public:
    explicit Pattern(std::string_view pattern);
    bool matches(std::string_view text) const;
    // False when no text among these bytes can match: the pattern's longest run of plain
    // characters occurs nowhere in them. A quick test before the fields are looked at one by one.
    bool mayMatchWithin(const char* bytes, std::size_t count) const;

private:
    bool anchorAt(const char* bytes, std::size_t count, std::size_t at) const;
    unsigned char fold(char c) const { return fold_[static_cast<unsigned char>(c)]; }
    std::array<unsigned char, 256> fold_{};
    std::string folded_;   // the pattern, letters as capitals
    bool literal_ = true;  // no wildcard: a plain compare does
    std::string anchor_;   // the longest run without wildcards, letters as capitals
    std::size_t probe_ = 0;  // the character of the run looked for first, in either case
    unsigned char probeCapital_ = 0, probeSmall_ = 0;
};

// A byte that is no text: a control character, or one of the five bytes Windows-1252 leaves
// undefined.
bool isNoText(unsigned char b);

// Windows-1252 bytes as UTF-8 for a terminal: control characters, which could move the cursor
// or recolour the screen, are shown as U+FFFD instead.
std::string displayText(std::string_view ansi);
void appendDisplayText(std::string& out, std::string_view ansi);
// The same, then blanks up to `width` bytes from where it began, at least one: a column of a line.
void appendColumn(std::string& out, std::string_view ansi, std::size_t width);

// Windows-1252 bytes as the inside of a JSON string, in UTF-8: " and \ escaped, control
// characters as \u00XX. `to` has room for six bytes a byte; returns the end.
char* putJsonText(char* to, std::string_view ansi);
// The same between quotes, at the end of `out`.
void appendJsonString(std::string& out, std::string_view ansi);

}  // namespace dbxtool
