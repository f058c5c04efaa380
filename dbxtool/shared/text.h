// text.h: station texts on the command line: wildcard patterns, and Windows-1252 bytes shown
// as UTF-8 on a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbxtool/shared/lanes.h"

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

// One of the five bytes Windows-1252 leaves without a character: 0x81, 0x8D, 0x8F, 0x90, 0x9D.
inline bool isUnassigned1252(unsigned char b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

// A byte that is no text: a control character, or one of the five bytes Windows-1252 leaves
// undefined.
bool isNoText(unsigned char b);

// Windows-1252 bytes as UTF-8 for a terminal: control characters, which could move the cursor
// or recolour the screen, are shown as U+FFFD instead.
std::string displayText(std::string_view ansi);
void appendDisplayText(std::string& out, std::string_view ansi);
// The same, then blanks up to `width` bytes from where it began, at least one: a column of a line.
void appendColumn(std::string& out, std::string_view ansi, std::size_t width);

// Whether the lane test flags none of the bytes of `text`, sixteen at a time: `readable` bytes
// from its start on may be loaded, at least its size, so that a short text takes one test.
template <typename LaneTest>
bool noneFlagged(std::string_view text, std::size_t readable, const LaneTest& flagged) {
    std::size_t i = 0;
    for (; i < text.size() && i + lanes::kWidth <= readable; i += lanes::kWidth) {
        std::uint32_t marks = lanes::bitsOf(flagged(lanes::load(text.data() + i)));
        if (text.size() - i < lanes::kWidth) marks &= (1u << (text.size() - i)) - 1;
        if (marks != 0) return false;
    }
    for (; i < text.size(); ++i)
        if (lanes::holdsFor(flagged, static_cast<unsigned char>(text[i]))) return false;
    return true;
}

}  // namespace dbxtool
