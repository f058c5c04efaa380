// block.h: a block of file data in memory that begins on a page boundary.
#pragma once

#include <cstddef>

namespace dbxfile {

// Bytes read from a file or to be written to one, page-aligned (os::allocatePages): the kernel's
// copy into a block off a cache line is several times slower. Holds `size` bytes in room for
// `capacity`; new bytes are not cleared. Moves, never copies; throws std::bad_alloc without memory.
class Block {
public:
    Block() = default;
    explicit Block(std::size_t size);
    ~Block();
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

    // Keeps the first bytes; growing past the capacity moves them to a larger block.
    void resize(std::size_t size);
    void append(const char* from, std::size_t count);
    void clear() { size_ = 0; }

private:
    void grow(std::size_t atLeast);
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace dbxfile
