// lanes.h: sixteen bytes at a time, through the compiler's vector extension (SSE2 on x86-64,
// NEON on ARM). The commands that read a million stations look at every byte of each; most
// bytes need no closer look, and sixteen at a time tells which.
//
// A station's texts are short, so a load may reach past a text's end, but never past the
// bytes the caller says are readable: those of the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dbxtool::lanes {

using Bytes = unsigned char __attribute__((vector_size(16)));
using Mask = signed char __attribute__((vector_size(16)));  // what comparing Bytes gives: 0 or -1 a lane

constexpr std::size_t kWidth = 16;

// Bytes below 0x20 or from 0x80 on, in one compare: as signed bytes, both are below 0x20.
inline Mask controlOrHigh(Bytes v) {
    Mask asSigned;
    std::memcpy(&asSigned, &v, kWidth);
    return asSigned < 0x20;
}

inline Bytes load(const char* from) {
    Bytes v;
    std::memcpy(&v, from, kWidth);
    return v;
}

// The lanes set in a mask as the low 16 bits of a number.
inline std::uint32_t bitsOf(Mask m) {
#if defined(__SSE2__)
    using Chars = char __attribute__((vector_size(16)));
    Chars chars;
    std::memcpy(&chars, &m, kWidth);
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(chars));
#else
    std::uint64_t low, high;  // each lane's byte keeps one bit, gathered by a multiplication
    std::memcpy(&low, &m, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&m) + 8, 8);
    constexpr std::uint64_t kOnePerByte = 0x0101010101010101ull, kGather = 0x0102040810204080ull;
    const auto gather = [](std::uint64_t x) { return static_cast<std::uint32_t>(((x & kOnePerByte) * kGather) >> 56); };
    return gather(low) | gather(high) << 8;
#endif
}

// The lowest lane set, or kWidth for none.
inline std::size_t firstSet(Mask m) {
    const std::uint32_t bits = bitsOf(m);
    return bits ? static_cast<std::size_t>(__builtin_ctz(bits)) : kWidth;
}

inline bool any(Mask m) { return firstSet(m) < kWidth; }

// Where the first zero byte lies among `count` bytes, or `count` for none. `readable` bytes
// from `from` on may be loaded (at least `count`).
inline std::size_t findZero(const char* from, std::size_t count, std::size_t readable) {
    std::size_t i = 0;
    for (; i < count && i + kWidth <= readable; i += kWidth) {
        const std::size_t lane = firstSet(load(from + i) == 0);
        if (lane < kWidth) return i + lane < count ? i + lane : count;
    }
    for (; i < count; ++i)
        if (from[i] == '\0') return i;
    return count;
}

// Whether the test holds for one byte: the test on a lane full of it.
template <typename LaneTest>
bool holdsFor(const LaneTest& lanes, unsigned char b) {
    return any(lanes(Bytes{} + b));
}

// A station's text at `from`: up to its first zero byte, at most `capacity` bytes. Returns its
// length; *flagged tells whether the test holds for any byte of it. `readable` bytes from
// `from` on may be loaded.
template <typename LaneTest>
std::size_t scanText(const char* from, std::size_t capacity, std::size_t readable, const LaneTest& lanes,
                     bool* flagged) {
    *flagged = false;
    std::size_t i = 0;
    for (; i < capacity && i + kWidth <= readable; i += kWidth) {
        std::uint32_t marks = bitsOf((load(from + i) == 0) | lanes(load(from + i)));
        if (i + kWidth > capacity) marks &= (1u << (capacity - i)) - 1;
        if (marks == 0) continue;
        const std::size_t lane = static_cast<std::size_t>(__builtin_ctz(marks));
        if (from[i + lane] == '\0') return i + lane;
        *flagged = true;
        return findZero(from, capacity, readable);
    }
    for (; i < capacity; ++i) {
        if (from[i] == '\0') return i;
        if (holdsFor(lanes, static_cast<unsigned char>(from[i]))) {
            *flagged = true;
            return findZero(from, capacity, readable);
        }
    }
    return capacity;
}

}  // namespace dbxtool::lanes
