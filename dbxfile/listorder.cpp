// The list lines in the list's order: read in one walk, sorted once, handed on from the first.
#include <algorithm>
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
    explicit LineTexts(std::size_t lines) : room_(std::max<std::size_t>(lines, 1) * kLineRoom), bytes_(take(room_)) {}
    ~LineTexts() { LargeAllocator<char>().deallocate(bytes_, room_); }
    LineTexts(const LineTexts&) = delete;
    LineTexts& operator=(const LineTexts&) = delete;

    void add(const char* line, Lines& lines) {
        if (used_ + kLineRoom > room_) grow();
        const std::size_t length = std::strlen(line);
        std::memcpy(bytes_ + used_, line, length + 1);
        lines.push_back({codepage::ansiSortKey(std::string_view(line, length)), static_cast<std::uint32_t>(used_),
                         static_cast<std::uint32_t>(length)});
        used_ += length + 1;
    }
    const char* at(const SortedLine& line) const { return bytes_ + line.offset; }
    std::string_view text(const SortedLine& line) const { return {at(line), line.length}; }

private:
    static constexpr std::size_t kLineRoom = kListLineMax + 1;
    static char* take(std::size_t bytes) { return LargeAllocator<char>().allocate(bytes); }
    // Pages never written cost nothing, so the room is taken for as many lines as the file's
    // size promised; it grows only when the file grew under the walk.
    void grow() {
        const std::size_t room = 2 * room_;
        char* bytes = take(room);
        std::memcpy(bytes, bytes_, used_);
        LargeAllocator<char>().deallocate(bytes_, room_);
        bytes_ = bytes;
        room_ = room;
    }
    std::size_t room_;
    char* bytes_;
    std::size_t used_ = 0;
};

}  // namespace

Walk eachListLineSorted(const char* path, const std::function<void(const char* line)>& take) {
    const std::optional<os::Stamp> stamp = os::stampAt(path);
    const std::size_t expected =
        stamp ? static_cast<std::size_t>(std::min(stamp->size, kLargestLength) / kRecord) + 1 : 0;  // a hint
    LineTexts texts(expected);
    Lines lines;
    lines.reserve(expected);
    const Walk walk = eachListLine(path, [&](const char* line) { texts.add(line, lines); });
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
