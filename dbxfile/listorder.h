// listorder.h: the sorted list box's order over many list lines, sorted at once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "codepage/codepage.h"

namespace dbxfile {

// A line as the sort sees it: its first eight bytes with case folded (codepage::ansiSortKey), and
// where its text lies, in the order the lines came. Most lines differ within those bytes (the
// callsign); only the others are compared again in full, and equal lines by where they came.
struct SortedLine {
    std::uint64_t head;
    std::uint32_t offset;
    std::uint32_t length;
};

namespace listorder {

// Sorts by the heads' bytes from `lowest` up to the one below `above`, least significant first,
// a counting pass for each byte (one where all lines agree is passed over); `scratch` holds as
// many lines.
inline void radixSort(SortedLine* lines, SortedLine* scratch, std::size_t count, int lowest, int above) {
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (std::size_t i = 0; i < count; ++i)
        for (int b = lowest; b < above; ++b) ++counts[b][(lines[i].head >> (8 * b)) & 0xFF];
    SortedLine* from = lines;
    SortedLine* to = scratch;
    for (int b = lowest; b < above; ++b) {
        std::array<std::uint32_t, 256>& next = counts[b];
        if (std::find(next.begin(), next.end(), count) != next.end()) continue;  // one value: in order already
        std::uint32_t start = 0;
        for (std::uint32_t& c : next) start += std::exchange(c, start);
        for (std::size_t i = 0; i < count; ++i) to[next[(from[i].head >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != lines) std::copy(from, from + count, lines);
}

}  // namespace listorder

// The list box's order: by the text after ansiToUpper, equal lines in the order they came (by
// offset). The lines are first parted in place by their first two characters; each part, small
// enough for the caches, is then sorted by the rest of the heads, and lines with equal heads by
// their whole texts. `textOf(line)` gives a line's text.
template <typename TextOf>
void sortListLines(SortedLine* lines, std::size_t count, const TextOf& textOf) {
    constexpr int kPartShift = 48;
    const auto partOf = [](const SortedLine& s) { return static_cast<std::size_t>(s.head >> kPartShift); };
    std::vector<std::uint32_t> starts((std::size_t{1} << (64 - kPartShift)) + 1, 0);
    for (std::size_t i = 0; i < count; ++i) ++starts[partOf(lines[i]) + 1];
    for (std::size_t p = 1; p < starts.size(); ++p) starts[p] += starts[p - 1];
    // Each line is swapped straight into its part, until the one in hand belongs where it is.
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    std::size_t largest = 0;
    for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
        largest = std::max<std::size_t>(largest, starts[p + 1] - starts[p]);
        for (; next[p] < starts[p + 1]; ++next[p])
            for (std::size_t q = partOf(lines[next[p]]); q != p; q = partOf(lines[next[p]]))
                std::swap(lines[next[p]], lines[next[q]++]);
    }
    std::vector<SortedLine> scratch(largest);
    for (std::size_t p = 0; p + 1 < starts.size(); ++p)
        if (starts[p + 1] - starts[p] > 1)
            listorder::radixSort(lines + starts[p], scratch.data(), starts[p + 1] - starts[p], 0, kPartShift / 8);
    const auto byText = [&](const SortedLine& a, const SortedLine& b) {
        if (const int order = codepage::compareAnsiNoCase(textOf(a), textOf(b)); order != 0) return order < 0;
        return a.offset < b.offset;
    };
    SortedLine* const end = lines + count;
    for (SortedLine* run = lines; run != end;) {
        SortedLine* const after = std::find_if(run + 1, end, [&](const SortedLine& s) { return s.head != run->head; });
        if (after - run > 1) std::sort(run, after, byText);
        run = after;
    }
}

}  // namespace dbxfile
