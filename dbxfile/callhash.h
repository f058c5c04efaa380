// callhash.h: the one hash of a callsign, and a table of callsigns over it.
//
// A million callsigns are hashed while a directory is read, so the hash takes eight bytes at a
// time and mixes by multiplying; its 64 bits are strong in both halves, so that a caller may
// take either half, or the top bits, for a bucket, a filter bit or a check.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace dbxfile {

// The last `count` bytes of a text, fewer than eight, as one little-endian word, as a copy of them
// into a zeroed word would give (callsignHash's value on any processor). Read straight into a
// register: a copy through memory of a length known only at run time cannot be forwarded to the
// load of the word, which then waits for every earlier instruction, and a table filled from the
// hashes misses the cache once a callsign in turn instead of several at a time.
inline std::uint64_t tailOf(const char* bytes, std::size_t count) {
    const auto byte = [bytes](std::size_t at) { return std::uint64_t{static_cast<unsigned char>(bytes[at])} << (8 * at); };
    if (count >= 4) {  // two words of four, overlapping where count < 8
        std::uint64_t low = 0, high = 0;
        for (std::size_t at = 0; at < 4; ++at) {
            low |= byte(at);
            high |= byte(count - 4 + at);
        }
        return low | high;
    }
    if (count == 0) return 0;
    return byte(0) | byte(count / 2) | byte(count - 1);
}

// The hash of a callsign's bytes (of any text's, though it is made for short ones).
inline std::uint64_t callsignHash(std::string_view call) {
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ call.size();
    std::size_t i = 0;
    for (; i + 8 <= call.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, call.data() + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 32;
    }
    h = (h ^ tailOf(call.data() + i, call.size() - i)) * 0xC4CEB9FE1A85EC53u;
    return h ^ (h >> 29);
}

// Callsigns, each once, in an open-addressing table that holds for each one a 32-bit value of
// the caller's (a row, an index into its own list), anything but kNone. The text stays with the
// caller: `callOf(value)` gives the callsign of a value stored. 32 bits of the hash beside each
// value spare most compares. Made for the number of callsigns expected, it never grows (a growing
// table holds its old slots and its new ones at the same time); past that it grows so that it
// stays at most half full.
template <typename CallOf>
class CallsignTable {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t value = kNone;  // the caller's, which it may change (to another of the callsign's)
    };

    explicit CallsignTable(CallOf callOf, std::size_t expected = 0) : callOf_(std::move(callOf)) { clear(expected); }

    // Empty again, with room for `expected` callsigns.
    void clear(std::size_t expected) {
        slots_.assign(std::max<std::size_t>(16, std::bit_ceil(2 * expected)), Slot{});
        used_ = 0;
    }
    std::size_t size() const { return used_; }

    // The slot of `call`, nullptr when it is not there. `hash` is callsignHash(call), when the
    // caller has it already.
    Slot* find(std::string_view call) { return find(call, callsignHash(call)); }
    Slot* find(std::string_view call, std::uint64_t hash) {
        Slot& slot = slots_[probe(call, checkOf(hash))];
        return slot.value == kNone ? nullptr : &slot;
    }
    // The slot of `call`: made with `value` (*added) unless the callsign is there already.
    Slot& add(std::string_view call, std::uint32_t value, bool* added) {
        return add(call, callsignHash(call), value, added);
    }
    Slot& add(std::string_view call, std::uint64_t hash, std::uint32_t value, bool* added) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const std::uint32_t check = checkOf(hash);
        Slot& slot = slots_[probe(call, check)];
        *added = slot.value == kNone;
        if (*added) {
            slot = {check, value};
            ++used_;
        }
        return slot;
    }

private:
    static std::uint32_t checkOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
    // The slot that holds the callsign, or the free one where it would go.
    std::size_t probe(std::string_view call, std::uint32_t check) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = check & mask;; at = (at + 1) & mask) {
            const Slot& s = slots_[at];
            if (s.value == kNone || (s.hash == check && callOf_(s.value) == call)) return at;
        }
    }
    void grow() {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.value == kNone) continue;
            std::size_t at = s.hash & mask;
            while (slots_[at].value != kNone) at = (at + 1) & mask;
            slots_[at] = s;
        }
    }

    CallOf callOf_;
    std::vector<Slot> slots_;  // a power of two of them
    std::size_t used_ = 0;
};

}  // namespace dbxfile
