// birthdays.h: the birthdays command: stations whose birthday comes within some days, or in a month.
#pragma once

#include <optional>
#include <string>

#include "dbxtool/shared/console.h"

namespace CLI {
class App;
}

namespace dbxtool {

struct BirthdayOptions {
    int days = 30;              // today and this many days after it
    std::optional<int> month;   // instead: every birthday in this month (1-12)
    std::string today;          // DD.MM.YYYY; the system's date when empty
};
int listBirthdays(Console& console, const BirthdayOptions& options);

// The command line's birthdays: its options, and the run with what was given.
void describeBirthdays(CLI::App& command, BirthdayOptions& arguments);
int runBirthdays(Console& console, BirthdayOptions& arguments);

}  // namespace dbxtool
