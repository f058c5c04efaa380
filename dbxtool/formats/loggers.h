// loggers.h: what contest loggers take: a callsign as they write it, the super check partial
// file's callsigns as numbers that sort as their texts, and the columns of a call history.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "dbxtool/shared/fields.h"

namespace dbxtool {

inline bool isCallsignCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/';
}

// A callsign a contest logger can take, in capitals: letters, digits and / (DL1ABC/P), neither
// beginning nor ending with /, put at `to`; returns its end. nullptr when the stored one is none
// (empty, blanks, other characters), which is then left out.
inline char* putLoggerCallsign(char* to, const char* record) {
    const std::string_view call = fieldText(record, kCallField);
    if (call.empty() || call.front() == '/' || call.back() == '/') return nullptr;
    for (char c : call) {
        if (!isCallsignCharacter(c)) return nullptr;
        *to++ = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return to;
}

// A logger's callsign as one number that sorts as its text: each character a digit in base 38
// (0 past the end, then / 0-9 A-Z in their ASCII order), the first the most significant. Twelve
// characters, the field's most, fit: 38^12 < 2^64.
constexpr std::uint64_t kCallBase = 38;
constexpr std::size_t kCallDigits = dbxfile::kCall.capacity;

constexpr std::array<unsigned char, 128> kCallDigitOf = [] {
    std::array<unsigned char, 128> digit{};
    digit['/'] = 1;
    for (char c = '0'; c <= '9'; ++c) digit[static_cast<unsigned char>(c)] = static_cast<unsigned char>(2 + c - '0');
    for (char c = 'A'; c <= 'Z'; ++c) digit[static_cast<unsigned char>(c)] = static_cast<unsigned char>(12 + c - 'A');
    return digit;
}();
constexpr char kCallCharacterOf[] = "\0/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

inline std::uint64_t callsignNumber(const char* call, std::size_t length) {
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < kCallDigits; ++i)
        number = number * kCallBase + (i < length ? kCallDigitOf[static_cast<unsigned char>(call[i])] : 0);
    return number;
}

// The callsign of a number, followed by a line end, at `to`; returns its end.
inline char* putCallsignLine(char* to, std::uint64_t number) {
    char digits[kCallDigits];
    for (std::size_t i = kCallDigits; i-- > 0; number /= kCallBase) digits[i] = kCallCharacterOf[number % kCallBase];
    for (std::size_t i = 0; i < kCallDigits && digits[i] != '\0'; ++i) *to++ = digits[i];
    *to++ = '\n';
    return to;
}

// Sorts the numbers, least significant byte first, a counting pass a byte; a byte that is the
// same in all of them is passed over.
inline void radixSort(std::vector<std::uint64_t>& numbers) {
    std::vector<std::uint64_t> scratch(numbers.size());
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (std::uint64_t n : numbers)
        for (int b = 0; b < 8; ++b) ++counts[b][(n >> (8 * b)) & 0xFF];
    for (int b = 0; b < 8; ++b) {
        std::array<std::uint32_t, 256>& next = counts[b];
        if (std::find(next.begin(), next.end(), numbers.size()) != next.end()) continue;
        std::uint32_t start = 0;
        for (std::uint32_t& c : next) start += std::exchange(c, start);
        for (std::uint64_t n : numbers) scratch[next[(n >> (8 * b)) & 0xFF]++] = n;
        numbers.swap(scratch);
    }
}

// The call history columns the fields go to, as contest loggers name them.
struct HistoryColumn {
    int field;
    const char* name;
};
constexpr HistoryColumn kHistoryColumns[] = {{kCallField, "Call"}, {2, "Name"},     {7, "Exch1"},
                                             {kLocatorField, "Loc1"}, {3, "BirthDate"}, {12, "UserText"}};
constexpr int kHistoryDefault[] = {kCallField, 2, 7, kLocatorField};  // call, name, dok, qth_loc

inline const char* historyColumn(int field) {
    for (const HistoryColumn& column : kHistoryColumns)
        if (column.field == field) return column.name;
    return nullptr;
}

inline bool isHistoryBlank(char c) { return c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

}  // namespace dbxtool
