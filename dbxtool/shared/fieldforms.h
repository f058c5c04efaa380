// fieldforms.h: the forms the QTH locator and the birth date are meant to have. The file takes
// any text in these fields, so check and import warn of a value that is not of its form.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace dbxtool {

// A Maidenhead locator of 2, 4, 6 or 8 characters, letters in either case: field letters A-R,
// square digits, subsquare letters A-X, extended square digits.
inline bool isMaidenhead(std::string_view text) {
    if (text.empty() || text.size() > 8 || text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(text[i] & ~0x20);  // letters as capitals
        const bool fits = i % 4 >= 2 ? text[i] >= '0' && text[i] <= '9' : c >= 'A' && c <= (i < 2 ? 'R' : 'X');
        if (!fits) return false;
    }
    return true;
}

// A birth date as the program stores it, DD.MM.YYYY, when it is one and a real date.
inline std::optional<std::chrono::year_month_day> birthDate(std::string_view text) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return std::nullopt;
    int parts[3] = {};
    const int starts[3] = {0, 3, 6}, lengths[3] = {2, 2, 4};
    for (int p = 0; p < 3; ++p)
        for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    const std::chrono::year_month_day date{std::chrono::year{parts[2]},
                                           std::chrono::month{static_cast<unsigned>(parts[1])},
                                           std::chrono::day{static_cast<unsigned>(parts[0])}};
    if (!date.ok()) return std::nullopt;
    return date;
}

// A birth date as the program stores it: DD.MM.YYYY, and a real date.
inline bool isBirthDate(std::string_view text) { return birthDate(text).has_value(); }

}  // namespace dbxtool
