// large.h: an allocator for the tables of a whole directory, a million entries and more; only
// the file work includes it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "dbxfile/os.h"

namespace dbxfile {

// Small tables come from the heap; from a megabyte on, a table comes from os::allocateLarge, so
// that it fills with few page faults and its memory goes back to the system when it is freed,
// rather than staying in the heap for a table that will never come again.
template <typename T>
struct LargeAllocator {
    using value_type = T;
    static constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        void* memory = bytes >= kLargeBytes ? os::allocateLarge(bytes) : std::malloc(bytes);
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kLargeBytes) os::freeLarge(memory, bytes);
        else std::free(memory);
    }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const { return true; }
};

}  // namespace dbxfile
