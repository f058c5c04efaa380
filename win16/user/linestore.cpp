#include "user/linestore.h"

#include "codepage/codepage.h"
#include "core/ansi.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

namespace win16 {

namespace {

// Offsets into a chunk's buffer are 32-bit.
constexpr std::size_t kMaxChunkBytes = std::numeric_limits<std::uint32_t>::max();

void checkLength(std::string_view line) {
    if (line.size() > kMaxChunkBytes) throw std::length_error("LineStore: line too long");
}

}  // namespace

// --- Chunk ---

void LineStore::Chunk::insert(std::size_t pos, std::string_view t) {
    const std::size_t end = bytes.size() + t.size();
    if (end > bytes.capacity() || end > kMaxChunkBytes) {
        // Growing anyway: drop the dead bytes on the way. 1.5x rather than the vector's 2x
        // keeps the slack of a million-line box down.
        const std::size_t need = liveBytes() + t.size();
        if (need > kMaxChunkBytes) throw std::length_error("LineStore: chunk too large");
        repack(std::min(kMaxChunkBytes, need + need / 2));
    }
    const Span span{codepage::ansiSortKey(t), static_cast<std::uint32_t>(bytes.size()),
                    static_cast<std::uint32_t>(t.size())};
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), span);
    bytes.insert(bytes.end(), t.begin(), t.end());
}

void LineStore::Chunk::erase(std::size_t pos) {
    deadBytes += lines[pos].length;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(pos));
    if (deadBytes > bytes.size() / 2) repack(liveBytes());
}

void LineStore::Chunk::truncate(std::size_t count) {
    lines.resize(count);
    std::size_t live = 0;
    for (Span s : lines) live += s.length;
    deadBytes = bytes.size() - live;
    repack(live);
}

// Appends lines [first, last) of another chunk.
void LineStore::Chunk::takeFrom(const Chunk& other, std::size_t first, std::size_t last) {
    std::size_t extra = 0;
    for (std::size_t i = first; i < last; ++i) extra += other.lines[i].length;
    repack(liveBytes() + extra);
    lines.reserve(lines.size() + (last - first));
    for (std::size_t i = first; i < last; ++i) {
        const std::string_view t = other.line(i);
        lines.push_back({other.lines[i].key, static_cast<std::uint32_t>(bytes.size()),
                         static_cast<std::uint32_t>(t.size())});
        bytes.insert(bytes.end(), t.begin(), t.end());
    }
}

// Copies the live text, in display order, into a fresh buffer with room for `capacity` bytes.
void LineStore::Chunk::repack(std::size_t capacity) {
    std::vector<char> packed;
    packed.reserve(capacity);
    for (Span& s : lines) {
        const std::string_view t = text(s);
        s.offset = static_cast<std::uint32_t>(packed.size());
        packed.insert(packed.end(), t.begin(), t.end());
    }
    bytes = std::move(packed);
    deadBytes = 0;
}

bool LineStore::Chunk::notAfter(Span s, std::uint64_t key, std::string_view line) const {
    return s.key != key ? s.key < key : compareAnsiNoCase(text(s), line) <= 0;
}

// --- LineStore ---

std::size_t LineStore::insertSorted(std::string_view line) {
    checkLength(line);
    if (chunks_.empty()) return insertChunk(0, line);
    const std::uint64_t key = codepage::ansiSortKey(line);
    // Upper bound in two steps: the first chunk whose last line sorts after `line` (or the
    // last chunk), then the first line in it that does.
    const auto lastNotAfter = [&](const std::uint64_t& last) {
        if (last != key) return last < key;
        const Chunk& c = chunks_[static_cast<std::size_t>(&last - lastKeys_.data())];
        return c.notAfter(c.lines.back(), key, line);
    };
    const auto found = std::partition_point(lastKeys_.begin(), lastKeys_.end() - 1, lastNotAfter);
    const auto c = static_cast<std::size_t>(found - lastKeys_.begin());
    const Chunk& chunk = chunks_[c];
    const auto pos = std::partition_point(chunk.lines.begin(), chunk.lines.end(),
                                          [&](Span s) { return chunk.notAfter(s, key, line); });
    return insertInChunk(c, static_cast<std::size_t>(pos - chunk.lines.begin()), line);
}

std::size_t LineStore::insertAt(std::size_t index, std::string_view line) {
    checkLength(line);
    if (chunks_.empty()) return insertChunk(0, line);
    if (index >= size_) return insertInChunk(chunks_.size() - 1, chunks_.back().size(), line);
    const auto [c, pos] = locate(index);
    return insertInChunk(c, pos, line);
}

void LineStore::erase(std::size_t index) {
    if (index >= size_) throw std::out_of_range("LineStore::erase");
    const auto [c, pos] = locate(index);
    chunks_[c].erase(pos);
    --size_;
    if (chunks_[c].size() == 0) {
        eraseChunk(c);
        rebuildCounts();
        return;
    }
    addToCount(c, -1);
    noteLastKey(c);
    mergeSmall(c);
}

std::string_view LineStore::at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("LineStore::at");
    const auto [c, pos] = locate(index);
    return chunks_[c].line(pos);
}

void LineStore::clear() {
    chunks_ = {};
    tree_ = {};
    lastKeys_ = {};
    size_ = 0;
}

std::size_t LineStore::insertInChunk(std::size_t c, std::size_t pos, std::string_view text) {
    if (chunks_[c].size() == kChunkLines) {
        // A line at either end of a full chunk starts a chunk of its own, so that lines
        // added in order fill their chunks instead of leaving each one half empty.
        if (pos == 0) return insertChunk(c, text);
        if (pos == kChunkLines) return insertChunk(c + 1, text);
        split(c);
        if (pos >= kChunkLines / 2) {
            ++c;
            pos -= kChunkLines / 2;
        }
    }
    chunks_[c].insert(pos, text);
    addToCount(c, 1);
    noteLastKey(c);
    ++size_;
    return linesBefore(c) + pos;
}

// Inserts a new chunk at `c` holding just `text`; never leaves an empty chunk behind.
std::size_t LineStore::insertChunk(std::size_t c, std::string_view text) {
    Chunk chunk;
    chunk.insert(0, text);
    placeChunk(c, std::move(chunk));
    ++size_;
    rebuildCounts();
    return linesBefore(c);
}

void LineStore::split(std::size_t c) {
    const std::size_t half = chunks_[c].size() / 2;
    Chunk back;
    back.takeFrom(chunks_[c], half, chunks_[c].size());
    chunks_[c].truncate(half);
    noteLastKey(c);
    placeChunk(c + 1, std::move(back));
    rebuildCounts();
}

// Keeps erasures from leaving a trail of near-empty chunks: a chunk that fits together with
// a neighbour into half a chunk is merged into it.
void LineStore::mergeSmall(std::size_t c) {
    const auto fitsWithNext = [&](std::size_t a) {
        return a + 1 < chunks_.size() &&
               chunks_[a].size() + chunks_[a + 1].size() <= kChunkLines / 2 &&
               chunks_[a].liveBytes() + chunks_[a + 1].liveBytes() <= kMaxChunkBytes;
    };
    std::size_t first = c;
    if (!fitsWithNext(first)) {
        if (c == 0 || !fitsWithNext(c - 1)) return;
        first = c - 1;
    }
    Chunk& next = chunks_[first + 1];
    chunks_[first].takeFrom(next, 0, next.size());
    noteLastKey(first);
    eraseChunk(first + 1);
    rebuildCounts();
}

// The chunks and their last keys change together; the counts are rebuilt after.
void LineStore::placeChunk(std::size_t c, Chunk chunk) {
    lastKeys_.insert(lastKeys_.begin() + static_cast<std::ptrdiff_t>(c), chunk.lines.back().key);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c), std::move(chunk));
}

void LineStore::eraseChunk(std::size_t c) {
    lastKeys_.erase(lastKeys_.begin() + static_cast<std::ptrdiff_t>(c));
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
}

// --- Fenwick tree over chunk sizes ---

// The chunk holding line `index` (< size()) and the line's place in it, by descending the
// tree from its highest power of two.
std::pair<std::size_t, std::size_t> LineStore::locate(std::size_t index) const {
    const std::size_t n = chunks_.size();
    std::size_t chunk = 0;  // chunks known to lie wholly before the line
    for (std::size_t step = std::bit_floor(n); step != 0; step >>= 1) {
        if (chunk + step <= n && tree_[chunk + step] <= index) {
            chunk += step;
            index -= tree_[chunk];
        }
    }
    return {chunk, index};
}

std::size_t LineStore::linesBefore(std::size_t chunk) const {
    std::size_t sum = 0;
    for (std::size_t i = chunk; i != 0; i &= i - 1) sum += tree_[i];
    return sum;
}

void LineStore::addToCount(std::size_t chunk, std::ptrdiff_t delta) {
    // Unsigned wrap-around makes adding a negative delta exact.
    for (std::size_t i = chunk + 1; i < tree_.size(); i += i & (~i + 1))
        tree_[i] += static_cast<std::size_t>(delta);
}

void LineStore::rebuildCounts() {
    const std::size_t n = chunks_.size();
    tree_.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        tree_[i] += chunks_[i - 1].size();
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n) tree_[parent] += tree_[i];
    }
}

}  // namespace win16
