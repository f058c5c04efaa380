// The birthdays command: stations whose birthday comes within some days, or in a month.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <vector>

#include <CLI/CLI.hpp>

#include "dbxtool/commands/birthdays.h"
#include "dbxtool/shared/fieldforms.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/text.h"
#include "dbxtool/sources/readahead.h"

namespace dbxtool {

namespace {

using namespace std::chrono;
using dbxfile::FolderLock;
using dbxfile::Status;

// The sum of unreadable dates in listBirthdays() names its three slots one by one and has to
// follow a change here.
constexpr unsigned kLanes = 3;
constexpr std::size_t kBlockRecords = 256;  // read at once: about 110 KB, which stays in the cache

struct Birthday {
    sys_days on;  // the birthday to come
    int age;      // the age turned on it
    std::string call;
    std::string name;
};

// The day in `y` on which someone born on `born` has a birthday: 29 February is kept on
// 28 February in years without it, in its own month.
year_month_day birthdayIn(year y, const year_month_day& born) {
    // A valid birth date fails only as 29 February: 29.02.2000 gives 28.02.2023, but 29.02.2024.
    // Staying in February lets --month 2 find it.
    const year_month_day day{y, born.month(), born.day()};
    return day.ok() ? day : year_month_day{y, February, 28d};
}

// The local date of the system.
year_month_day systemToday() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // Without a local time the day is taken in UTC, which may differ from the local one around
    // midnight.
    if (!local) return year_month_day{floor<days>(system_clock::now())};
    return year_month_day{year{local->tm_year + 1900}, month{static_cast<unsigned>(local->tm_mon + 1)},
                          day{static_cast<unsigned>(local->tm_mday)}};
}

}  // namespace

// Collects one coming birthday per station at most, then sorts and prints them. The ranges are
// checked here as well as by the parser, because programs and tests may call this without a
// command line.
int listBirthdays(Console& console, const BirthdayOptions& options) {
    year_month_day today = systemToday();
    if (!options.today.empty()) {
        const std::optional<year_month_day> given = birthDate(options.today);
        if (!given) return report(console, inQuotes(options.today) + " is no date of the form DD.MM.YYYY");
        today = *given;
    }
    if (options.month && (*options.month < 1 || *options.month > 12))
        return report(console, "--month takes a month from 1 to 12");
    if (options.days < 0 || options.days > 366) return report(console, "--days takes a number of days from 0 to 366");
    const sys_days first{today};
    const sys_days last = first + days{options.days};
    // In a month: that month's next time, this year's unless it is over already.
    const year monthYear = options.month && month{static_cast<unsigned>(*options.month)} < today.month()
                               ? today.year() + years{1}
                               : today.year();
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    // Read on three threads, each taking the birthdays of its blocks, gathered in file order.
    std::array<std::vector<Birthday>, kLanes> taken;
    // One slot per lane, as in `taken`, so that the threads count without a lock between them.
    // Unlike the lists, the counts are not cleared between blocks and cover the whole file.
    std::array<std::size_t, kLanes> unreadable{};
    std::vector<Birthday> found;
    const auto take = [&](unsigned lane, const char* record) {
        const std::string_view text = fieldText(record, kBornField);
        // A station without a birth date is passed over silently; only text that cannot be read as
        // a date is counted.
        if (text.empty()) return;
        const std::optional<year_month_day> born = birthDate(text);
        if (!born) {
            ++unreadable[lane];
            return;
        }
        year_month_day next;
        if (options.month) {
            if (born->month() != month{static_cast<unsigned>(*options.month)}) return;
            next = birthdayIn(monthYear, *born);
        } else {
            next = birthdayIn(today.year(), *born);
            // On 20.12.2024 with 30 days the last day is 19.01.2025. For a birth on 05.01.1990,
            // this year's birthday, 05.01.2024, is over, so 05.01.2025 is taken; it lies in range,
            // and the age is 35.
            if (sys_days{next} < first) next = birthdayIn(today.year() + years{1}, *born);
            if (sys_days{next} > last) return;
        }
        // The difference of the years is the full age, because `next` is the birthday itself and
        // not some day before it.
        const int age = static_cast<int>(next.year()) - static_cast<int>(born->year());
        if (age < 1) return;  // not born yet by then
        // Callsign and name are copied, since the record points into a block that need not last
        // until the list is printed.
        taken[lane].push_back({sys_days{next}, age, std::string(dbxfile::callsignOf(record)),
                               std::string(fieldText(record, kNameField))});
    };
    if (const Status read = walkInLanes(
                                dbxfile::kDatabase, kBlockRecords, kLanes,
                                [&](unsigned lane, std::size_t, const char* records, std::size_t n) {
                                    // A lane works through many blocks with the same list. The
                                    // entries of its previous block have been moved to `found` by
                                    // the second callback and must not be gathered again.
                                    taken[lane].clear();
                                    for (std::size_t i = 0; i < n; ++i) take(lane, records + i * dbxfile::kRecordSize);
                                },
                                [&](unsigned lane, std::size_t, const char*, std::size_t) {
                                    std::move(taken[lane].begin(), taken[lane].end(), std::back_inserter(found));
                                })
                                .status;
        read != Status::Done)
        return notRead(console, read);
    // Everything needed has been copied by now, so other programs can go on while the list is
    // sorted and printed.
    lock.reset();
    std::sort(found.begin(), found.end(), [](const Birthday& a, const Birthday& b) {
        return a.on != b.on ? a.on < b.on : a.call < b.call;
    });
    Output out(console.out);
    for (const Birthday& b : found) {
        const year_month_day on{b.on};
        char head[48];
        std::snprintf(head, sizeof head, "%02u.%02u.%04d  turns %3d  ", static_cast<unsigned>(on.day()),
                      static_cast<unsigned>(on.month()), static_cast<int>(on.year()), b.age);
        // This is the output's own buffer, not a copy: text is appended in place, and maybeFlush()
        // is called once the line is complete.
        std::string& line = out.buffer();
        line += head;
        // Only a callsign with a name after it is padded to 12 columns, so a line without a name
        // gets no trailing blanks.
        if (b.name.empty()) {
            appendDisplayText(line, b.call);
        } else {
            appendColumn(line, b.call, 12);
            appendDisplayText(line, b.name);
        }
        line += '\n';
        out.maybeFlush();
    }
    // Flushed before the message below, so that the list comes out ahead of it when both go to one
    // terminal.
    out.flush();
    if (const std::size_t left = unreadable[0] + unreadable[1] + unreadable[2]; left > 0)
        console.err(counted(left, "station") + " with a birth date that is no DD.MM.YYYY date left out\n");
    // Dates left out do not change the status: it depends only on whether a birthday was listed.
    return found.empty() ? kNoResult : kSuccess;
}

// --- the command line ---

void describeBirthdays(CLI::App& command, BirthdayOptions& a) {
    CLI::Option* days = command.add_option("--days", a.days, "today and this many days after it")
                            ->option_text("N (30)")
                            ->check(CLI::Range(0, 366));
    // Giving both options is an error, because the day range is not looked at once a month is set
    // and would be ignored without a word.
    command.add_option("--month", a.month, "instead every birthday in this month, by day")
        ->option_text("1-12")
        ->check(CLI::Range(1, 12))
        ->excludes(days);
    command.add_option("--today", a.today, "count from this day instead of the system's date")
        ->option_text("DD.MM.YYYY");
}

int runBirthdays(Console& console, BirthdayOptions& a) { return listBirthdays(console, a); }

}  // namespace dbxtool
