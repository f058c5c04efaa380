// The list lines in the list's order: read in one walk, sorted once, handed on from the first.
#include <cstring>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/dbxfile.h"
#include "dbxfile/internal.h"
#include "dbxfile/large.h"
#include "dbxfile/listorder.h"

namespace dbxfile {

namespace {

using Lines = std::vector<SortedLine, LargeAllocator<SortedLine>>;

// Every list line's text, one after the other in file order, each followed by its terminator.
class LineTexts {
public:
    explicit LineTexts(std::size_t lines) { bytes_.reserve(lines * (kListLineMax + 1)); }
    void add(const char* zeile, Lines& lines) {
        const std::size_t length = std::strlen(zeile);
        lines.push_back({codepage::ansiSortKey(std::string_view(zeile, length)),
                         static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(length)});
        bytes_.insert(bytes_.end(), zeile, zeile + length + 1);
    }
    const char* at(const SortedLine& line) const { return bytes_.data() + line.offset; }
    std::string_view text(const SortedLine& line) const { return {at(line), line.length}; }

private:
    std::vector<char, LargeAllocator<char>> bytes_;
};

}  // namespace

Walk eachListLineSorted(const char* path, const std::function<void(const char* zeile)>& take) {
    const std::optional<os::Stamp> stamp = os::stampAt(path);
    const std::size_t expected =
        stamp ? static_cast<std::size_t>(std::min(stamp->size, kLargestLength) / kRecord) + 1 : 0;  // a hint
    LineTexts texts(expected);
    Lines lines;
    lines.reserve(expected);
    const Walk walk = eachListLine(path, [&](const char* zeile) { texts.add(zeile, lines); });
    if (walk.status != Status::Done) return walk;
    sortListLines(lines.data(), lines.size(), [&](const SortedLine& line) { return texts.text(line); });
    // The texts lie in file order and the sorted lines anywhere among them: those a few ahead
    // are asked for from memory early.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + kAhead < lines.size()) __builtin_prefetch(texts.at(lines[i + kAhead]));
        take(texts.at(lines[i]));
    }
    return walk;
}

}  // namespace dbxfile
