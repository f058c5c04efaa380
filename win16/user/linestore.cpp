#include "user/linestore.h"

#include "codepage/codepage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace win16 {

namespace {

constexpr std::size_t kFirstBlockBytes = std::size_t{64} << 10;
constexpr std::size_t kBlockBytes = std::size_t{8} << 20;
// Erased lines' text is dropped once it outweighs the live text and this much.
constexpr std::size_t kDeadBytesWorthCompacting = 4096;

// A line's length is kept in 32 bits.
void checkLength(std::string_view line) {
    if (line.size() > std::numeric_limits<std::uint32_t>::max() - sizeof(std::uint32_t))
        throw std::length_error("LineStore: line too long");
}

// Where a node that got one entry too many is cut: a node that grew at its end or its front
// gives away only that entry, so that lines added in order (or in reverse) leave full nodes
// behind instead of half-empty ones.
std::size_t splitPoint(std::size_t grewAt) {
    constexpr std::size_t kFull = LineStore::kNodeLines + 1;
    if (grewAt + 1 == kFull) return kFull - 1;
    if (grewAt == 0) return 1;
    return kFull / 2;
}

}  // namespace

// Physically one entry more than kNodeLines: an insertion lands first and the parent splits
// the node after.
struct LineStore::Node {
    explicit Node(bool isLeaf) : leaf(isLeaf) {}
    virtual ~Node() = default;
    NodePool* pool = nullptr;  // where its memory came from
    bool leaf;
    std::size_t size = 0;
    std::array<std::uint64_t, kNodeLines + 1> keys;  // a leaf's lines' keys, an inner node's children's last ones
};

// An inner node's children, with how many lines each holds.
struct LineStore::Inner : Node {
    Inner() : Node(false) {}
    std::array<std::uint32_t, kNodeLines + 1> counts;  // 32 bits: half the cache lines to add up
    std::array<NodePtr, kNodeLines + 1> children;

    std::size_t linesBefore(std::size_t child) const {
        std::size_t sum = 0;
        for (std::size_t i = 0; i < child; ++i) sum += counts[i];
        return sum;
    }
    // The child holding line `index` (< the node's lines), and `index` made relative to it.
    std::size_t childHolding(std::size_t& index) const {
        std::size_t c = 0;
        while (index >= counts[c]) index -= counts[c++];
        return c;
    }
    void noteLast(std::size_t child) { keys[child] = children[child]->keys[children[child]->size - 1]; }
    void insertChild(std::size_t at, NodePtr child, std::size_t count) {
        std::copy_backward(keys.begin() + at, keys.begin() + size, keys.begin() + size + 1);
        std::move_backward(children.begin() + at, children.begin() + size, children.begin() + size + 1);
        std::copy_backward(counts.begin() + at, counts.begin() + size, counts.begin() + size + 1);
        ++size;
        children[at] = std::move(child);
        counts[at] = static_cast<std::uint32_t>(count);
        noteLast(at);
    }
    void removeChild(std::size_t at) {
        std::copy(keys.begin() + at + 1, keys.begin() + size, keys.begin() + at);
        std::move(children.begin() + at + 1, children.begin() + size, children.begin() + at);
        std::copy(counts.begin() + at + 1, counts.begin() + size, counts.begin() + at);
        children[--size].reset();
    }
    // Moves children [from, size) to the end of `target`; returns how many lines they hold.
    std::size_t moveChildren(std::size_t from, Inner& target) {
        const std::size_t n = size - from;
        std::copy_n(keys.begin() + from, n, target.keys.begin() + target.size);
        std::move(children.begin() + from, children.begin() + size, target.children.begin() + target.size);
        std::copy_n(counts.begin() + from, n, target.counts.begin() + target.size);
        target.size += n;
        size = from;
        return linesFrom(target, target.size - n);
    }

private:
    static std::size_t linesFrom(const Inner& node, std::size_t first) {
        std::size_t lines = 0;
        for (std::size_t i = first; i < node.size; ++i) lines += node.counts[i];
        return lines;
    }
};

// A leaf's entries are its lines' keys and where their text is.
struct LineStore::Leaf : Node {
    Leaf() : Node(true) {}
    std::array<Text, kNodeLines + 1> texts;

    void insert(std::size_t at, std::uint64_t key, Text text) {
        std::copy_backward(keys.begin() + at, keys.begin() + size, keys.begin() + size + 1);
        std::copy_backward(texts.begin() + at, texts.begin() + size, texts.begin() + size + 1);
        ++size;
        keys[at] = key;
        texts[at] = text;
    }
    void erase(std::size_t at) {
        std::copy(keys.begin() + at + 1, keys.begin() + size, keys.begin() + at);
        std::copy(texts.begin() + at + 1, texts.begin() + size, texts.begin() + at);
        --size;
    }
    // Moves lines [from, size) to the end of `target`; returns how many they were.
    std::size_t moveLines(std::size_t from, Leaf& target) {
        const std::size_t n = size - from;
        std::copy_n(keys.begin() + from, n, target.keys.begin() + target.size);
        std::copy_n(texts.begin() + from, n, target.texts.begin() + target.size);
        target.size += n;
        size = from;
        return n;
    }
};

// How the sorted insertion goes down: to the first child whose last line sorts after the new
// one (or the last child), and in the leaf after every line that sorts before or equal to it.
struct LineStore::Sorted {
    static constexpr bool kCountsRank = true;
    const LineStore& store;
    std::uint64_t key;
    std::string_view line;

    std::size_t child(const Inner& node, int height) const {
        return std::min(store.countNotAfter(node, height, key, line), node.size - 1);
    }
    std::size_t place(const Leaf& leaf) const { return store.countNotAfter(leaf, 0, key, line); }
};

// How the positional insertion goes down: before the line at `index`, or after the last.
struct LineStore::AtIndex {
    static constexpr bool kCountsRank = true;
    std::size_t index;

    std::size_t child(const Inner& node, int) {
        std::size_t c = 0;
        while (c + 1 < node.size && index >= node.counts[c]) index -= node.counts[c++];
        return c;
    }
    std::size_t place(const Leaf&) const { return index; }
};

// How an insertion after the last line goes down: along the last children, so that a list
// filled in order touches only the nodes it just wrote. The line lands at the old size.
struct LineStore::AtEnd {
    static constexpr bool kCountsRank = false;
    std::size_t child(const Inner& node, int) const { return node.size - 1; }
    std::size_t place(const Leaf& leaf) const { return leaf.size; }
};

void LineStore::Release::operator()(Node* node) const {
    NodePool* pool = node->pool;
    const bool leaf = node->leaf;
    node->~Node();
    pool->give(node, leaf);
}

template <class Kind>
LineStore::NodePtr LineStore::make() {
    void* memory = pool_.take(std::is_same_v<Kind, Leaf>);
    Kind* node = new (memory) Kind();
    node->pool = &pool_;
    return NodePtr(node);
}

namespace {

constexpr std::size_t kFirstNodeBlockBytes = std::size_t{64} << 10;
constexpr std::size_t kNodeBlockBytes = std::size_t{8} << 20;

}  // namespace

void* LineStore::NodePool::take(bool leaf) {
    if (void* node = freed_[leaf]) {
        freed_[leaf] = *static_cast<void**>(node);
        return node;
    }
    constexpr std::size_t kAlign = 64;
    const std::size_t bytes = ((leaf ? sizeof(Leaf) : sizeof(Inner)) + kAlign - 1) / kAlign * kAlign;
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        blockSize_ = std::min(kNodeBlockBytes, std::max(kFirstNodeBlockBytes, 2 * blockSize_));
        next_ = blocks_.emplace_back(blockSize_, false).get();  // filled in order: small pages suffice
        end_ = next_ + blockSize_;
    }
    void* node = next_;
    next_ += bytes;
    return node;
}

void LineStore::NodePool::give(void* node, bool leaf) {
    *static_cast<void**>(node) = freed_[leaf];
    freed_[leaf] = node;
}

LineStore::LineStore() = default;
LineStore::~LineStore() = default;

namespace {

// Where the last line below a node of the given height is.
template <class Inner, class Leaf, class Node>
auto lastText(const Node& node, int height) {
    const Node* below = &node;
    for (; height > 0; --height) {
        const auto& inner = static_cast<const Inner&>(*below);
        below = inner.children[inner.size - 1].get();
    }
    const auto& leaf = static_cast<const Leaf&>(*below);
    return leaf.texts[leaf.size - 1];
}

// compareAnsiNoCase after skipping, eight at a time, the bytes both lines share as they are:
// lines whose keys tie often share far more.
int compareTied(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t same = 0;
    while (same + 8 <= n && std::memcmp(a.data() + same, b.data() + same, 8) == 0) same += 8;
    return codepage::compareAnsiNoCase(a.substr(same), b.substr(same));
}

}  // namespace

std::size_t LineStore::countNotAfter(const Node& node, int height, std::uint64_t key, std::string_view line) const {
    // A node out of the cache costs a wait for each line of keys the search touches one after
    // the other; asked for all at once, they arrive together.
    for (std::size_t i = 0; i < node.size; i += 8) __builtin_prefetch(&node.keys[i]);
    if (height == 0) {
        const auto& texts = static_cast<const Leaf&>(node).texts;
        for (std::size_t i = 0; i < node.size; i += 8) __builtin_prefetch(&texts[i], 1);
    }
    // Keys in order: the ones equal to `key` lie between the first one not below it and the
    // first one above it, and among them the text decides.
    const std::uint64_t* keys = node.keys.data();
    const auto countWhile = [&](std::size_t from, std::size_t to, auto&& before) {
        std::size_t count = from;
        for (std::size_t step = std::bit_floor(to - from); step != 0; step >>= 1)
            if (count + step <= to && before(count + step - 1)) count += step;
        return count;
    };
    const std::size_t less = countWhile(0, node.size, [&](std::size_t i) { return keys[i] < key; });
    if (less == node.size || keys[less] != key) return less;
    const std::size_t tied = countWhile(less, node.size, [&](std::size_t i) { return keys[i] == key; });
    return countWhile(less, tied, [&](std::size_t i) {
        const Text other = height == 0 ? static_cast<const Leaf&>(node).texts[i]
                                       : lastText<Inner, Leaf>(*static_cast<const Inner&>(node).children[i], height - 1);
        return compareTied(arena_.text(other), line) <= 0;
    });
}

std::size_t LineStore::insertSorted(std::string_view line) {
    const std::uint64_t key = codepage::ansiSortKey(line);
    if (sortsLast(key, line)) return insertLine(line, AtEnd{});
    return insertLine(line, Sorted{*this, key, line});
}

std::size_t LineStore::insertAt(std::size_t index, std::string_view line) {
    if (index >= size_) return insertLine(line, AtEnd{});
    return insertLine(line, AtIndex{index});
}

// Whether `line` sorts after every line or equal to the last: the root's last key is the last
// line's.
bool LineStore::sortsLast(std::uint64_t key, std::string_view line) const {
    if (size_ == 0) return true;
    const std::uint64_t last = root_->keys[root_->size - 1];
    if (key != last) return key > last;
    return compareTied(arena_.text(lastText<Inner, Leaf>(*root_, height_)), line) <= 0;
}

template <class Route>
std::size_t LineStore::insertLine(std::string_view line, Route route) {
    checkLength(line);
    if (size_ == std::numeric_limits<std::uint32_t>::max()) throw std::length_error("LineStore: too many lines");
    if (!root_) {
        root_ = make<Leaf>();
        height_ = 0;
    }
    const Added added = insertBelow(*root_, height_, route, codepage::ansiSortKey(line), arena_.keep(line));
    textBytes_ += line.size();
    const std::size_t rank = Route::kCountsRank ? added.rank : size_;
    ++size_;
    if (root_->size > kNodeLines) {
        NodePtr grown = make<Inner>();
        auto* top = static_cast<Inner*>(grown.get());
        top->size = 1;
        top->children[0] = std::move(root_);
        top->counts[0] = static_cast<std::uint32_t>(size_);
        top->noteLast(0);
        splitChild(*top, 0, splitPoint(added.entry), height_);
        root_ = std::move(grown);
        ++height_;
    }
    return rank;
}

template <class Route>
LineStore::Added LineStore::insertBelow(Node& node, int height, Route& route, std::uint64_t key, Text text) {
    if (height == 0) {
        auto& leaf = static_cast<Leaf&>(node);
        const std::size_t at = route.place(leaf);
        leaf.insert(at, key, text);
        return {at, at};
    }
    auto& inner = static_cast<Inner&>(node);
    const std::size_t c = route.child(inner, height);
    const Added below = insertBelow(*inner.children[c], height - 1, route, key, text);
    ++inner.counts[c];
    inner.noteLast(c);
    const Added here{Route::kCountsRank ? inner.linesBefore(c) + below.rank : 0, c};
    if (inner.children[c]->size <= kNodeLines) return here;
    splitChild(inner, c, splitPoint(below.entry), height - 1);
    return {here.rank, c + 1};
}

// Cuts child `c` at entry `at`; the entries from there on become a new child after it.
void LineStore::splitChild(Inner& parent, std::size_t c, std::size_t at, int childHeight) {
    NodePtr right = childHeight == 0 ? make<Leaf>() : make<Inner>();
    const std::size_t moved =
        childHeight == 0 ? static_cast<Leaf&>(*parent.children[c]).moveLines(at, static_cast<Leaf&>(*right))
                         : static_cast<Inner&>(*parent.children[c]).moveChildren(at, static_cast<Inner&>(*right));
    parent.counts[c] -= static_cast<std::uint32_t>(moved);
    parent.noteLast(c);
    parent.insertChild(c + 1, std::move(right), moved);
}

void LineStore::erase(std::size_t index) {
    if (index >= size_) throw std::out_of_range("LineStore::erase");
    eraseBelow(*root_, height_, index);
    if (--size_ == 0) {
        clear();
        return;
    }
    while (height_ > 0 && root_->size == 1) {
        NodePtr only = std::move(static_cast<Inner&>(*root_).children[0]);
        root_ = std::move(only);
        --height_;
    }
    if (deadBytes_ > kDeadBytesWorthCompacting && deadBytes_ > textBytes_ - deadBytes_) compactText();
}

void LineStore::eraseBelow(Node& node, int height, std::size_t index) {
    if (height == 0) {
        auto& leaf = static_cast<Leaf&>(node);
        deadBytes_ += arena_.text(leaf.texts[index]).size();
        leaf.erase(index);
        return;
    }
    auto& inner = static_cast<Inner&>(node);
    const std::size_t c = inner.childHolding(index);
    eraseBelow(*inner.children[c], height - 1, index);
    --inner.counts[c];
    if (inner.children[c]->size == 0) {
        inner.removeChild(c);
        return;
    }
    inner.noteLast(c);
    mergeSmall(inner, c, height - 1);
}

// Keeps erasures from leaving a trail of near-empty nodes: a child that fits together with a
// neighbour into half a node is merged into it.
void LineStore::mergeSmall(Inner& parent, std::size_t c, int childHeight) {
    const auto fitsWithNext = [&](std::size_t a) {
        return a + 1 < parent.size && parent.children[a]->size + parent.children[a + 1]->size <= kNodeLines / 2;
    };
    if (fitsWithNext(c)) merge(parent, c, childHeight);
    else if (c > 0 && fitsWithNext(c - 1)) merge(parent, c - 1, childHeight);
}

void LineStore::merge(Inner& parent, std::size_t left, int childHeight) {
    Node& into = *parent.children[left];
    Node& from = *parent.children[left + 1];
    if (childHeight == 0) static_cast<Leaf&>(from).moveLines(0, static_cast<Leaf&>(into));
    else static_cast<Inner&>(from).moveChildren(0, static_cast<Inner&>(into));
    parent.counts[left] += parent.counts[left + 1];
    parent.removeChild(left + 1);
    parent.noteLast(left);
}

std::string_view LineStore::at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("LineStore::at");
    const Node* node = root_.get();
    for (int height = height_; height > 0; --height) {
        const auto& inner = static_cast<const Inner&>(*node);
        node = inner.children[inner.childHolding(index)].get();
    }
    return arena_.text(static_cast<const Leaf&>(*node).texts[index]);
}

std::optional<std::size_t> LineStore::nextStartingWith(unsigned char capital, std::size_t from) const {
    if (!root_ || from >= size_) from = 0;
    if (!root_) return std::nullopt;
    if (auto found = firstStartingWith(*root_, height_, 0, from, size_, capital)) return found;
    return firstStartingWith(*root_, height_, 0, 0, from, capital);
}

// A key's highest byte is its line's first character's capital; an empty line's key is 0, and
// no capital looked for is.
std::optional<std::size_t> LineStore::firstStartingWith(const Node& node, int height, std::size_t first,
                                                        std::size_t from, std::size_t to,
                                                        unsigned char capital) const {
    if (height == 0) {
        for (std::size_t i = from > first ? from - first : 0; i < node.size && first + i < to; ++i)
            if (node.keys[i] >> 56 == capital) return first + i;
        return std::nullopt;
    }
    const auto& inner = static_cast<const Inner&>(node);
    for (std::size_t c = 0; c < inner.size && first < to; first += inner.counts[c++]) {
        if (first + inner.counts[c] <= from) continue;
        if (auto found = firstStartingWith(*inner.children[c], height - 1, first, from, to, capital)) return found;
    }
    return std::nullopt;
}

void LineStore::clear() {
    root_.reset();
    pool_ = {};
    height_ = 0;
    size_ = 0;
    arena_ = {};
    textBytes_ = 0;
    deadBytes_ = 0;
}

// --- The text ---

// A block of `size` bytes from the system, which gives the memory back as soon as the block
// goes, so that the old list's text does not stay in the heap while a new list is filled. A
// large one is asked to be in huge pages, so that filling a long list takes a page fault every
// 2 MB instead of every 4 KB.
LineStore::Block::Block(std::size_t size, [[maybe_unused]] bool huge) : size_(size) {
#ifdef _WIN32
    // The C runtime takes a block this large from the system on its own, and gives it back when
    // the block is freed.
    bytes_ = static_cast<char*>(::operator new(size));
#else
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (huge && size >= kHugePage) madvise(bytes, size, MADV_HUGEPAGE);
#endif
    bytes_ = static_cast<char*>(bytes);
#endif
}

LineStore::Block::~Block() {
    if (!bytes_) return;
#ifdef _WIN32
    ::operator delete(bytes_);
#else
    munmap(bytes_, size_);
#endif
}

namespace {

// A line's length before its text: one byte below kLongLength, else that byte and four more.
constexpr unsigned char kLongLength = 0xFF;

std::size_t lengthBytes(std::size_t length) { return length < kLongLength ? 1 : 1 + sizeof(std::uint32_t); }

}  // namespace

LineStore::Text LineStore::Arena::keep(std::string_view line) {
    const std::uint32_t length = static_cast<std::uint32_t>(line.size());
    const std::size_t prefix = lengthBytes(length);
    const std::size_t need = prefix + line.size();
    const bool own = need > kBlockBytes;
    if (own || blocks_.empty() || used_ + need > capacity_) {
        // A short list keeps a small block; a long one soon gets blocks of the largest size.
        const std::size_t size = own ? need : std::min(kBlockBytes, std::max({kFirstBlockBytes, 2 * capacity_, need}));
        blocks_.emplace_back(size);
        if (!own) {
            current_ = blocks_.size() - 1;
            capacity_ = size;
            used_ = 0;
        }
    }
    const std::size_t block = own ? blocks_.size() - 1 : current_;
    const std::size_t offset = own ? 0 : used_;
    char* into = blocks_[block].get() + offset;
    if (prefix == 1) {
        into[0] = static_cast<char>(length);
    } else {
        into[0] = static_cast<char>(kLongLength);
        std::memcpy(into + 1, &length, sizeof length);
    }
    std::memcpy(into + prefix, line.data(), line.size());
    if (!own) used_ += need;
    return {static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(offset)};
}

std::string_view LineStore::Arena::text(Text t) const {
    const char* at = blocks_[t.block].get() + t.offset;
    std::uint32_t length = static_cast<unsigned char>(at[0]);
    if (length < kLongLength) return {at + 1, length};
    std::memcpy(&length, at + 1, sizeof length);
    return {at + 1 + sizeof length, length};
}

// Copies the live text, in display order, into fresh blocks.
void LineStore::compactText() {
    Arena fresh;
    repackBelow(*root_, height_, fresh);
    arena_ = std::move(fresh);
    textBytes_ -= deadBytes_;
    deadBytes_ = 0;
}

void LineStore::repackBelow(Node& node, int height, Arena& into) {
    if (height == 0) {
        auto& leaf = static_cast<Leaf&>(node);
        for (std::size_t i = 0; i < leaf.size; ++i) leaf.texts[i] = into.keep(arena_.text(leaf.texts[i]));
        return;
    }
    auto& inner = static_cast<Inner&>(node);
    for (std::size_t c = 0; c < inner.size; ++c) repackBelow(*inner.children[c], height - 1, into);
}

}  // namespace win16
