// callkey.h: a callsign of the callsign field as two numbers that order as its text does.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dbxfile/dbxfile.h"

namespace dbxtool {

// A callsign of the field (at most 11 bytes) as two numbers that order as its text does, so that
// sorting and searching compare numbers instead of texts.
struct CallKey {
    std::uint64_t high = 0, low = 0;
    auto operator<=>(const CallKey&) const = default;
};
inline CallKey keyOf(std::string_view call) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, call.data(), std::min<std::size_t>(call.size(), sizeof bytes));
    CallKey key;
    for (std::size_t i = 0; i < 8; ++i) key.high = key.high << 8 | bytes[i];
    for (std::size_t i = 8; i < 16; ++i) key.low = key.low << 8 | bytes[i];
    return key;
}
// The key of a record's callsign when the callsign field holds one (1 to 11 bytes and its zero
// byte), from two loads of eight bytes: the first zero byte found in them, the bytes past it
// masked off. Called for every stored station, so it does without a search for the terminator.
inline std::optional<CallKey> keyOfRecord(const char* record) {
    static_assert(dbxfile::kRecordSize >= 16 && std::endian::native == std::endian::little);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    std::uint64_t high, low;
    std::memcpy(&high, record, 8);
    std::memcpy(&low, record + 8, 8);
    const std::uint64_t zerosHigh = (high - kOnes) & ~high & kHighs;  // the lowest set bit marks the first zero
    const std::uint64_t zerosLow = (low - kOnes) & ~low & kHighs;
    const std::size_t length = zerosHigh ? static_cast<std::size_t>(std::countr_zero(zerosHigh)) / 8
                                         : 8 + static_cast<std::size_t>(std::countr_zero(zerosLow | (kOnes << 63))) / 8;
    if (length == 0 || length >= dbxfile::kFields[dbxfile::kCallField].capacity) return std::nullopt;
    const auto below = [](std::size_t bytes) { return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1; };
    high &= below(length);
    low &= length > 8 ? below(length - 8) : 0;
    return CallKey{__builtin_bswap64(high), __builtin_bswap64(low)};
}
// The callsign of a key.
inline std::string textOf(CallKey key) {
    std::string call;
    for (std::size_t i = 0; i < 16; ++i)
        if (const char c = static_cast<char>((i < 8 ? key.high : key.low) >> (8 * (7 - i % 8)) & 0xFF); c != 0) call += c;
    return call;
}

}  // namespace dbxtool
