/*
 * Gives a block its memory: the sized constructor, resize() and append() all get their room from
 * grow(), which moves the held bytes to new pages and frees the old ones.
 */
#include "dbxfile/block.h"

#include <cstring>
#include <new>
#include <utility>

#include "dbxfile/os.h"

namespace dbxfile {

Block::Block(std::size_t size) {
    // size_ is still 0 here, so grow() copies nothing from the null data_.
    grow(size);
    size_ = size;
}

Block::~Block() { os::freePages(data_); }

Block::Block(Block&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Block& Block::operator=(Block&& other) noexcept {
    // Moving a block onto itself would otherwise free the pages it still needs.
    if (this != &other) {
        os::freePages(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void Block::resize(std::size_t size) {
    // At least doubling keeps repeated appends from copying everything each time: with room for
    // 8192, a resize to 8193 asks for 16384.
    if (size > capacity_) grow(size > 2 * capacity_ ? size : 2 * capacity_);
    size_ = size;
}

void Block::append(const char* from, std::size_t count) {
    const std::size_t at = size_;
    // May free the old pages, so `from` must not point into this block.
    resize(size_ + count);
    if (count > 0) std::memcpy(data_ + at, from, count);
}

// Whole pages, so that a block's room is what the allocation really holds.
void Block::grow(std::size_t atLeast) {
    if (atLeast == 0) return;
    const std::size_t pages = (atLeast + os::kPageBytes - 1) / os::kPageBytes;
    if (pages > static_cast<std::size_t>(-1) / os::kPageBytes) throw std::bad_alloc();
    const std::size_t capacity = pages * os::kPageBytes;
    auto* grown = static_cast<char*>(os::allocatePages(capacity));
    // Thrown before any member changes, so the block keeps its old bytes.
    if (!grown) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(grown, data_, size_);
    os::freePages(data_);
    data_ = grown;
    capacity_ = capacity;
}

}  // namespace dbxfile
