// linestore.h: the lines of a list box, in display order.
//
// A list box may hold a million lines, is filled one LB_ADDSTRING at a time in whatever order
// the data arrives, and is painted and read back by index. LineStore keeps the lines in chunks
// of at most kChunkLines: inserting shifts only one chunk, and a Fenwick tree over the chunk
// sizes turns an index into (chunk, offset) in O(log chunks). Each chunk packs the text of its
// lines into one byte buffer, so a line costs its bytes, a 16-byte span and some growth slack,
// not a std::string and a heap block of its own. A span carries the line's first eight bytes
// with case folded (codepage::ansiSortKey), so that the binary search of a sorted insertion
// compares integers in the spans it already reads and looks at text only on a tie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win16 {

class LineStore {
public:
    // Most lines in one chunk; a full chunk is split before it takes another line.
    static constexpr std::size_t kChunkLines = 512;

    // Inserts after every line that compares less than or equal to `line` under
    // compareAnsiNoCase, so equal lines keep the order they were added in (LBS_SORT).
    // Returns the index the line landed at. Assumes every line so far went in this way.
    std::size_t insertSorted(std::string_view line);
    // Inserts before the line at `index`; an index at or past the end appends. Returns the
    // index the line landed at.
    std::size_t insertAt(std::size_t index, std::string_view line);
    std::size_t append(std::string_view line) { return insertAt(size_, line); }

    // Both throw std::out_of_range for an index at or past the end.
    void erase(std::size_t index);
    // The view stays valid until the store next changes.
    std::string_view at(std::size_t index) const;

    // Drops every line and gives back the memory they held.
    void clear();
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    struct Span {
        std::uint64_t key;  // the first eight bytes folded, for the sort
        std::uint32_t offset;
        std::uint32_t length;
    };
    // Lines in display order over a buffer that holds their text in arrival order. An erased
    // line leaves its bytes behind until the dead bytes outweigh the live ones.
    struct Chunk {
        std::vector<char> bytes;
        std::vector<Span> lines;
        std::size_t deadBytes = 0;

        std::size_t size() const { return lines.size(); }
        std::size_t liveBytes() const { return bytes.size() - deadBytes; }
        std::string_view line(std::size_t i) const { return text(lines[i]); }
        std::string_view text(Span s) const { return {bytes.data() + s.offset, s.length}; }
        // Whether the span's line sorts before `line` or equal to it (key: its ansiSortKey).
        bool notAfter(Span s, std::uint64_t key, std::string_view line) const;
        void insert(std::size_t pos, std::string_view text);
        void erase(std::size_t pos);
        void truncate(std::size_t count);
        void takeFrom(const Chunk& other, std::size_t first, std::size_t last);
        void repack(std::size_t capacity);
    };

    std::size_t insertInChunk(std::size_t chunk, std::size_t pos, std::string_view text);
    std::size_t insertChunk(std::size_t chunk, std::string_view text);
    void split(std::size_t chunk);
    void mergeSmall(std::size_t chunk);
    void placeChunk(std::size_t chunk, Chunk made);
    void eraseChunk(std::size_t chunk);

    // Fenwick tree over chunk sizes, 1-based: tree_[i] sums chunks (i - lowbit(i), i].
    std::pair<std::size_t, std::size_t> locate(std::size_t index) const;
    std::size_t linesBefore(std::size_t chunk) const;
    void addToCount(std::size_t chunk, std::ptrdiff_t delta);
    void rebuildCounts();
    void noteLastKey(std::size_t chunk) { lastKeys_[chunk] = chunks_[chunk].lines.back().key; }

    std::vector<Chunk> chunks_;
    std::vector<std::size_t> tree_;
    // Each chunk's last key, side by side, for the first step of a sorted insertion.
    std::vector<std::uint64_t> lastKeys_;
    std::size_t size_ = 0;
};

}  // namespace win16
