// linestore.h: the lines of a list box, in display order.
//
// A list box may hold a million lines, is filled one LB_ADDSTRING at a time in whatever order
// the data arrives, must answer each with the index the line landed at, and is painted and read
// back by index. LineStore is a counted B+-tree: every node holds at most kNodeLines entries,
// and an inner node keeps for each child how many lines lie below it, so that an index is found
// and a landing index counted in one descent of three or four nodes at a million lines.
//
// A leaf's entry is a line's first eight bytes with case folded (codepage::ansiSortKey) and where
// its text is; an inner node's entry is its child's last key. Before a node is searched, all the
// cache lines of its keys are asked for at once, so that they arrive together instead of one
// after another; the text is compared only where keys tie. A line that sorts after the last one
// goes down the last children without a search, so that a list filled in order touches only the
// nodes it has just written and leaves them full. The text is appended to blocks of up to 8 MB
// as it arrives, so that filling the list writes it in one stream rather than into a place of
// each leaf, and a line costs its bytes, one more for its length (five from 255 bytes on) and
// sixteen of entry; erased lines' text is dropped once it outweighs the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace win16 {

class LineStore {
public:
    // Most entries in one node; a node that gets one more is split.
    static constexpr std::size_t kNodeLines = 64;

    LineStore();
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    // Inserts after every line that compares less than or equal to `line` under
    // compareAnsiNoCase, so equal lines keep the order they were added in (LBS_SORT).
    // Returns the index the line landed at. Assumes the lines so far are in that order.
    std::size_t insertSorted(std::string_view line);
    // Inserts before the line at `index`; an index at or past the end appends. Returns the
    // index the line landed at.
    std::size_t insertAt(std::size_t index, std::string_view line);
    std::size_t append(std::string_view line) { return insertAt(size_, line); }

    // Both throw std::out_of_range for an index at or past the end.
    void erase(std::size_t index);
    // The view stays valid until the store next changes.
    std::string_view at(std::size_t index) const;

    // The first line from `from` on, going round past the end, whose first character is
    // `capital` after ansiToUpper; none when no line begins with it. Read from the lines' keys,
    // so that a million lines are looked at without reaching their text.
    std::optional<std::size_t> nextStartingWith(unsigned char capital, std::size_t from) const;

    // Drops every line and gives back the memory they held.
    void clear();
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    // Where a line's text is: a block and a place in it, where its length comes first.
    struct Text {
        std::uint32_t block;
        std::uint32_t offset;
    };
    // A block straight from the system, given back to it whole when the block goes; in huge
    // pages when asked and large enough.
    class Block {
    public:
        explicit Block(std::size_t size, bool huge = true);
        ~Block();
        Block(Block&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)), size_(other.size_) {}
        Block& operator=(Block&&) = delete;
        char* get() const { return bytes_; }

    private:
        char* bytes_;
        std::size_t size_;
    };
    // The lines' text in arrival order, in blocks growing from 64 KB to 8 MB (a longer line gets a
    // block of its own).
    class Arena {
    public:
        Text keep(std::string_view line);
        std::string_view text(Text t) const;

    private:
        std::vector<Block> blocks_;
        std::size_t current_ = 0;   // the block being filled
        std::size_t capacity_ = 0;  // its size
        std::size_t used_ = 0;      // and how much of it is used
    };
    struct Node;
    struct Inner;
    struct Leaf;
    // Gives a node's memory back to the pool it came from.
    struct Release {
        void operator()(Node* node) const;
    };
    using NodePtr = std::unique_ptr<Node, Release>;
    // The nodes' memory, carved from blocks that grow from 64 KB to 8 MB, so that a long list's
    // nodes lie together instead of among the heap's; a released node's place is
    // kept for the next one of its kind.
    class NodePool {
    public:
        void* take(bool leaf);
        void give(void* node, bool leaf);

    private:
        std::vector<Block> blocks_;
        char* next_ = nullptr;
        char* end_ = nullptr;
        std::size_t blockSize_ = 0;
        void* freed_[2] = {nullptr, nullptr};  // inner nodes, leaves
    };
    template <class Kind>
    NodePtr make();
    // Where an insertion went in a node: the lines before it there, and the entry it changed.
    struct Added {
        std::size_t rank;
        std::size_t entry;
    };
    struct Sorted;
    struct AtIndex;
    struct AtEnd;

    bool sortsLast(std::uint64_t key, std::string_view line) const;

    template <class Route>
    std::size_t insertLine(std::string_view line, Route route);
    template <class Route>
    Added insertBelow(Node& node, int height, Route& route, std::uint64_t key, Text text);
    void splitChild(Inner& parent, std::size_t child, std::size_t at, int childHeight);
    void eraseBelow(Node& node, int height, std::size_t index);
    void mergeSmall(Inner& parent, std::size_t child, int childHeight);
    void merge(Inner& parent, std::size_t left, int childHeight);

    // The first line in [from, to) below `node`, whose lines begin at `first`, starting with
    // `capital`.
    std::optional<std::size_t> firstStartingWith(const Node& node, int height, std::size_t first, std::size_t from,
                                                 std::size_t to, unsigned char capital) const;
    // How many of a node's entries, in order, sort before `line` or equal to it.
    std::size_t countNotAfter(const Node& node, int height, std::uint64_t key, std::string_view line) const;

    void compactText();
    void repackBelow(Node& node, int height, Arena& into);

    NodePool pool_;  // before root_: it outlives the nodes
    NodePtr root_;
    int height_ = 0;  // 0: the root is a leaf
    std::size_t size_ = 0;

    Arena arena_;
    std::size_t textBytes_ = 0;  // every kept line's bytes, erased ones included
    std::size_t deadBytes_ = 0;  // the erased lines' bytes
};

}  // namespace win16
