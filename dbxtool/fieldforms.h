// fieldforms.h: the forms the QTH locator and the birth date are meant to have. The file takes
// any text in these fields, so check and import warn of a value that is not of its form.
#pragma once

#include <string_view>

#include "dbxtool/commands.h"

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

// A birth date as the program stores it: DD.MM.YYYY, and a real date.
inline bool isBirthDate(std::string_view text) { return birthDate(text).has_value(); }

}  // namespace dbxtool
