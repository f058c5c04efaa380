// duplicates, birthdays and the contest exports against plain transcriptions of what they do,
// on random directories of several thousand stations: callsigns equal but for case, empty and
// blank ones, bytes from 0x80 up, texts without their terminator, a fragment at the end.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/record.h"
#include "dbxtool/shared/text.h"
#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

using namespace std::chrono;

// Indexes into dbxfile::kFields. The fields 9 to 11 are not used here, so kNote is set to 12 by
// hand.
enum { kCall, kOldcall, kName, kBorn, kStreet, kZip, kTown, kDok, kLocator, kNote = 12 };

// --- the random directory ---

template <std::size_t N>
std::string pick(std::mt19937& rng, const char* const (&from)[N]) {
    return from[rng() % N];
}

// The length runs from 0 to `most` inclusive, so a `most` of 0 gives an empty text. The terminator
// of kBytes is left out of the draw, so no text holds a NUL that would end it early.
std::string randomText(std::mt19937& rng, std::size_t most) {
    static const char kBytes[] = "ABCdef019/ ,\"\t\x7F\x80\x81\x9A\xC4\xDF\xE4\xFF";
    std::string text(rng() % (most + 1), ' ');
    for (char& c : text) c = kBytes[rng() % (sizeof kBytes - 1)];
    return text;
}

// A field's text, now and then one that fills the whole field without a terminator.
void putField(std::string& record, int field, std::mt19937& rng, std::string text) {
    const dbxfile::Field& f = dbxfile::kFields[field];
    if (rng() % 40 == 0) text = randomText(rng, f.capacity);
    if (text.size() >= f.capacity) {
        record.replace(f.offset, f.capacity, text.substr(0, f.capacity));
        return;
    }
    // Replacing as many bytes as are put in keeps the record at its length and every later field
    // at its offset. What lies past the terminator keeps the noise randomStation filled in, which
    // no command may take for text.
    record.replace(f.offset, text.size(), text);
    record[f.offset + text.size()] = '\0';
}

std::string randomCallsign(std::mt19937& rng) {
    static const char* const kCalls[] = {
        "DL1ABC", "dl1abc", "Dl1AbC", " DL1ABC ", "", "   ", "K1XY/P", "k1xy/p", "/K1XY", "K1XY/", "DK\xC4" "1A",
        "dk\xE4" "1a", "\xE4\xF6\xFC", "\xC4\xD6\xDC", "DL1 ABC", "DL1,AB", "G4\x80", "HB9XYZ", "W1AW", "w1aw",
        "ABCDEFGHIJK", "0123456789AB"};
    if (rng() % 3 == 0) return pick(rng, kCalls);
    // Two prefixes, ten digits and two letters out of four make only 2 * 10 * 16 = 320 callsigns
    // before any "/P", so several thousand stations repeat many of them.
    std::string call = rng() % 2 ? "DL" : "dk";
    call += static_cast<char>('0' + rng() % 10);
    for (int i = 0; i < 2; ++i) call += static_cast<char>('A' + rng() % 4);
    if (rng() % 20 == 0) call += "/P";
    return call;
}

std::string randomBirthDate(std::mt19937& rng) {
    if (rng() % 10 == 0) return pick(rng, {"", "1.2.1970", "31.02.1970", "29.02.1988", "29.02.1989", "00.00.0000",
                                           "19.12.70", "\xE4\xE4.05.1960", "15.05.2030"});
    char date[16];
    // The days run to 31 in each month and the years to 2029, so impossible dates and births after
    // the tests' "today" turn up as well. The order of the three draws is the compiler's choice;
    // that changes which directory a seed gives, but not the comparison, since both sides work on
    // the same bytes.
    std::snprintf(date, sizeof date, "%02u.%02u.%04u", 1 + static_cast<unsigned>(rng() % 31),
                  1 + static_cast<unsigned>(rng() % 12), 1930 + static_cast<unsigned>(rng() % 100));
    return date;
}

std::string randomStation(std::mt19937& rng) {
    static const char* const kNames[] = {"Anna", "anna", "ANNA", " Anna ", "", "J\xFCrgen", "J\xDCRGEN", "Bernd"};
    static const char* const kStreets[] = {"Hauptstr. 1", "hauptstr. 1", "", "Am Sender 3", "Lindenweg"};
    static const char* const kZips[] = {"12345", "", "54321"};
    static const char* const kTowns[] = {"Kiel", "KIEL", "", "M\xFCnchen", "M\xDCNCHEN"};
    std::string record(kRecord, '\0');
    for (char& c : record) c = static_cast<char>(rng() % 4 == 0 ? rng() : ' ');  // what lies past terminators
    putField(record, kCall, rng, randomCallsign(rng));
    // This has to stand between the callsign and oldcall: it overwrites the callsign's terminator,
    // and oldcall, put in next, brings the terminator at which the run of Q's and oldcall's text
    // ends.
    if (rng() % 80 == 0) record.replace(0, 20, randomText(rng, 0) + std::string(20, 'Q'));  // runs into oldcall
    putField(record, kOldcall, rng, rng() % 6 == 0 ? randomCallsign(rng) : "");
    putField(record, kName, rng, pick(rng, kNames));
    putField(record, kBorn, rng, randomBirthDate(rng));
    putField(record, kStreet, rng, pick(rng, kStreets));
    putField(record, kZip, rng, pick(rng, kZips));
    putField(record, kTown, rng, pick(rng, kTowns));
    putField(record, kDok, rng, randomText(rng, 4));
    putField(record, kLocator, rng, rng() % 2 ? "JO31NF" : randomText(rng, 8));
    putField(record, kNote, rng, randomText(rng, 30));
    return record;
}

// --- the plain transcriptions ---

std::string_view textIn(std::string_view record, std::size_t offset, std::size_t most) {
    const std::string_view text = record.substr(offset, most);
    // Without a terminator find gives npos, and min then keeps the whole width.
    return text.substr(0, std::min(text.size(), text.find('\0')));
}
std::string_view fieldOf(std::string_view record, int field) {
    return textIn(record, dbxfile::kFields[field].offset, dbxfile::kFields[field].capacity);
}
// Reads to the first terminator anywhere in the record, not just within the field. For a callsign
// that runs into oldcall this is longer than fieldOf(record, kCall), which the contest exports
// use; duplicates and birthdays take this one.
std::string_view callsignOf(std::string_view record) { return textIn(record, 0, kRecord); }

// Gives views into `file`, which must outlive them. Only whole records count: with records of 438
// bytes, 1000 bytes give two, and the last 124 are dropped as a fragment.
std::vector<std::string_view> recordsOf(const std::string& file) {
    std::vector<std::string_view> records;
    for (std::size_t at = 0; at + kRecord <= file.size(); at += kRecord)
        records.push_back(std::string_view(file).substr(at, kRecord));
    return records;
}

std::string display(std::string_view ansi) { return dbxtool::displayText(ansi); }

// The callsign in capitals, or an empty string as the sign that the station is to be left out.
// "k1xy/p" becomes "K1XY/P", while "/K1XY", "DL1 ABC" and " DL1ABC " are refused; blanks at the
// ends are not trimmed away here.
std::string loggerCallsign(std::string_view record) {
    const std::string_view call = fieldOf(record, kCall);
    if (call.empty() || call.front() == '/' || call.back() == '/') return {};
    std::string capitals;
    for (char c : call) {
        // isalnum follows the locale and takes no negative values, hence the cast and the separate
        // test that refuses bytes from 0x80 up whatever the locale says.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/') || static_cast<unsigned char>(c) >= 0x80) return {};
        capitals += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return capitals;
}

std::string leftOutNote(std::size_t leftOut) {
    if (leftOut == 0) return {};
    return std::to_string(leftOut) + (leftOut == 1 ? " station" : " stations") +
           " left out: the callsign is empty or holds blanks or characters no callsign has\n";
}

// The set both sorts the callsigns and merges those equal but for case: "DL1ABC" and "dl1abc" give
// one line. The stations left out are counted one by one, repeats included.
Result scp(const std::string& file) {
    std::set<std::string> calls;
    std::size_t leftOut = 0;
    for (std::string_view record : recordsOf(file)) {
        const std::string call = loggerCallsign(record);
        if (call.empty()) ++leftOut;
        else calls.insert(call);
    }
    Result r{0, "", leftOutNote(leftOut)};
    for (const std::string& call : calls) r.out += call + "\n";
    return r;
}

// Commas and control characters would break the line's columns, so they become blanks, and that
// before the trimming: ",Anna" comes out as "Anna". The cast keeps the bytes of UTF-8 characters,
// negative where char is signed, from passing for control characters.
std::string historyValue(std::string_view record, int field) {
    std::string value = codepage::ansiToUtf8(fieldOf(record, field));
    for (char& c : value)
        if (c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const std::size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? "" : value.substr(first, value.find_last_not_of(' ') + 1 - first);
}

Result callHistory(const std::string& file, const std::vector<std::pair<int, std::string>>& columns,
                   const std::string& lineEnd) {
    Result r{0, "!!Order!!", ""};
    for (const auto& column : columns) r.out += "," + column.second;
    r.out += lineEnd;
    std::size_t leftOut = 0;
    for (std::string_view record : recordsOf(file)) {
        const std::string call = loggerCallsign(record);
        if (call.empty()) {
            ++leftOut;
            continue;
        }
        r.out += call;
        // Starts at 1 because columns[0] must be the callsign: its header name is used, but its
        // value is the one from loggerCallsign written just before.
        for (std::size_t i = 1; i < columns.size(); ++i) r.out += "," + historyValue(record, columns[i].first);
        r.out += lineEnd;
    }
    r.err = leftOutNote(leftOut);
    return r;
}

std::optional<year_month_day> birthDate(std::string_view text) {
    unsigned d = 0, m = 0, y = 0;
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return std::nullopt;
    // The digits are checked before sscanf, which would also accept signs and leading blanks.
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    std::sscanf(std::string(text).c_str(), "%2u.%2u.%4u", &d, &m, &y);
    const year_month_day date{year{static_cast<int>(y)}, month{m}, day{d}};
    // ok() knows the calendar: 29.02.1988 passes, while 29.02.1989, 31.02.1970 and 00.00.0000 do
    // not.
    return date.ok() ? std::optional(date) : std::nullopt;
}

// Only 29 February can be missing from a year; it is then kept on the 28th, so someone born on
// 29.02.1988 has the 2027 birthday on 28.02.2027.
year_month_day birthdayIn(year y, const year_month_day& born) {
    const year_month_day day{y, born.month(), born.day()};
    return day.ok() ? day : year_month_day{y, February, 28d};
}

// `month` 0: the next `days` days from `today` on.
Result birthdays(const std::string& file, const year_month_day& today, int days, unsigned month) {
    struct Birthday {
        sys_days on;
        int age;
        std::string call, name;
    };
    std::vector<Birthday> found;
    std::size_t unreadable = 0;
    for (std::string_view record : recordsOf(file)) {
        const std::string_view text = fieldOf(record, kBorn);
        // A station without a birth date is passed over silently; only a text that is no date
        // counts as unreadable.
        if (text.empty()) continue;
        const std::optional<year_month_day> born = birthDate(text);
        if (!born) {
            ++unreadable;
            continue;
        }
        year_month_day next;
        if (month != 0) {
            if (born->month() != std::chrono::month{month}) continue;
            // A month before today's means next year's, and today's own month counts whole, days
            // already past included. On 19.12.2026, month 2 gives February 2027 and month 12 gives
            // December 2026 from the 1st.
            next = birthdayIn(std::chrono::month{month} < today.month() ? today.year() + years{1} : today.year(), *born);
        } else {
            next = birthdayIn(today.year(), *born);
            // Both ends of the window count. From 19.12.2026 with 45 days, a birthday on the 19th
            // is in and 02.02.2027 is the last day; one on 18.12. moves to 2027 and falls out.
            if (sys_days{next} < sys_days{today}) next = birthdayIn(today.year() + years{1}, *born);
            if (sys_days{next} > sys_days{today} + std::chrono::days{days}) continue;
        }
        const int age = static_cast<int>(next.year()) - static_cast<int>(born->year());
        // Leaves out the day of birth itself and births still to come: 10.01.2027 lies in the
        // window from 19.12.2026, but its age would be 0.
        if (age >= 1)
            found.push_back({sys_days{next}, age, std::string(callsignOf(record)), std::string(fieldOf(record, kName))});
    }
    std::sort(found.begin(), found.end(),
              [](const Birthday& a, const Birthday& b) { return a.on != b.on ? a.on < b.on : a.call < b.call; });
    // Status 1 means nobody was found here, the reverse of duplicates, where 1 means that
    // something was.
    Result r{found.empty() ? 1 : 0, "", ""};
    for (const Birthday& b : found) {
        const year_month_day on{b.on};
        char head[48];
        std::snprintf(head, sizeof head, "%02u.%02u.%04d  turns %3d  ", static_cast<unsigned>(on.day()),
                      static_cast<unsigned>(on.month()), static_cast<int>(on.year()), b.age);
        r.out += head;
        if (b.name.empty()) {
            r.out += display(b.call);
        } else {
            dbxtool::appendColumn(r.out, b.call, 12);
            r.out += display(b.name);
        }
        r.out += "\n";
    }
    if (unreadable > 0)
        r.err = std::to_string(unreadable) + (unreadable == 1 ? " station" : " stations") +
                " with a birth date that is no DD.MM.YYYY date left out\n";
    return r;
}

// Takes off blanks only, so a tab at either end stays; a text of nothing but blanks becomes empty.
std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? "" : std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}
std::string folded(std::string_view text) {
    std::string capitals(text);
    for (char& c : capitals) c = codepage::ansiToUpper(c);
    return capitals;
}

// One pass collects the stations by callsign, by name and address, and those with an old callsign;
// the groups are then built from these. Stations are held as indexes in file order, so each list
// in the maps is ascending and its front is the earliest record.
Result duplicates(const std::string& file) {
    std::vector<std::string> calls, names, details;
    std::map<std::string, std::vector<std::size_t>> byCall, byAddress;
    std::vector<std::pair<std::size_t, std::string>> oldCalls;
    for (std::string_view record : recordsOf(file)) {
        const std::size_t s = calls.size();
        calls.push_back(trimmed(callsignOf(record)));
        // Empty and blank callsigns all fold to the empty key, so two or more of them form a group
        // like any other callsign.
        byCall[folded(calls[s])].push_back(s);
        const std::string old = trimmed(fieldOf(record, kOldcall));
        // An old callsign equal to the station's own is dropped. This also ensures that a station
        // is not yet in the list it is inserted into further down.
        if (!old.empty() && folded(old) != folded(calls[s])) oldCalls.emplace_back(s, old);
        std::string key = trimmed(fieldOf(record, kName)), shown = key;
        bool address = false;
        for (int f : {kStreet, kZip, kTown}) {
            const std::string part = trimmed(fieldOf(record, f));
            address = address || !part.empty();
            // The NUL before each part keeps the borders between fields in the key, so "1" and
            // "23" differ from "12" and "3". No part can hold one itself, as fieldOf stops at the
            // first.
            key += '\0' + part;
            if (!part.empty()) shown += (shown.empty() ? "" : ", ") + part;
        }
        details.push_back(shown);
        // A key that starts with NUL has no name. Stations need a name and at least one part of an
        // address to be compared, or all those with blank cards would fall into one group.
        if (!key.empty() && key[0] != '\0' && address) byAddress[folded(key)].push_back(s);
    }
    std::vector<std::pair<std::vector<std::size_t>, std::string>> groups, sameCall, sameAddress;
    for (const auto& [call, stations] : byCall)
        if (stations.size() > 1) sameCall.push_back({stations, "one callsign stored more than once"});
    for (const auto& [station, old] : oldCalls) {
        const auto hit = byCall.find(folded(old));
        if (hit == byCall.end()) continue;
        // A copy, because several stations may name the same old callsign and each needs the list
        // as it was.
        std::vector<std::size_t> stations = hit->second;
        // Keeps the records ascending: station 5 put into {2, 7} gives {2, 5, 7}.
        stations.insert(std::upper_bound(stations.begin(), stations.end(), station), station);
        groups.push_back({stations, calls[station] + "'s old callsign is " + calls[hit->second.front()]});
    }
    for (const auto& entry : byAddress) {
        const std::vector<std::size_t>& stations = entry.second;  // clang 14 cannot capture a binding
        // Stations that share the callsign too are already reported as stored more than once.
        // Comparing with the first is enough: if none differs from it, all are equal.
        if (stations.size() > 1 && std::any_of(stations.begin(), stations.end(), [&](std::size_t s) {
                return folded(calls[s]) != folded(calls[stations.front()]);
            }))
            sameAddress.push_back({stations, "one name and address under different callsigns"});
    }
    // Within one map a station belongs to a single list, so no two groups of a kind have the same
    // front, and the order is settled although std::sort is not stable.
    const auto byFirst = [](const auto& a, const auto& b) { return a.first.front() < b.first.front(); };
    std::sort(sameCall.begin(), sameCall.end(), byFirst);
    std::sort(sameAddress.begin(), sameAddress.end(), byFirst);
    // The final order is same callsign, old callsign, same address. The old-callsign groups need
    // no sorting, since oldCalls was filled in file order.
    groups.insert(groups.begin(), sameCall.begin(), sameCall.end());
    groups.insert(groups.end(), sameAddress.begin(), sameAddress.end());
    Result r{groups.empty() ? 0 : 1, groups.empty() ? "no duplicates found\n" : "", ""};
    for (const auto& [stations, why] : groups) {
        // The text is still empty at the first group, so the blank line comes only between groups.
        if (!r.out.empty()) r.out += "\n";
        r.out += display(why) + ":\n";
        for (std::size_t s : stations) {
            std::string call = display(calls[s]);
            // Pads to 12 bytes of UTF-8, with at least one blank after a longer callsign: 14 bytes
            // become 15.
            call.resize(std::max(call.size() + 1, std::size_t{12}), ' ');
            r.out += "  " + call + "record " + std::to_string(s + 1);
            if (!details[s].empty()) r.out += "  " + display(details[s]);
            r.out += "\n";
        }
    }
    return r;
}

// --- the cases ---

class ClubReference : public Dbxtool, public ::testing::WithParamInterface<unsigned> {
protected:
    // Runs anew for each test and seed. Seed 0 has no stations, the others 500 to 5499. The
    // fragment stays at least one byte short of a record, so it cannot become a station.
    void SetUp() override {
        std::mt19937 rng(GetParam());
        const std::size_t stations = GetParam() == 0 ? 0 : 500 + rng() % 5000;
        for (std::size_t i = 0; i < stations; ++i) file_ += randomStation(rng);
        file_ += std::string(rng() % 3 == 0 ? rng() % kRecord : 0, 'F');  // a fragment
        writeFile("quintara.dbx", file_);
    }
    void expectSame(const std::vector<std::string>& arguments, const Result& expected) {
        const Result r = dbxtool(arguments);
        std::string command;
        for (const std::string& a : arguments) command += " " + a;
        EXPECT_EQ(r.status, expected.status) << command;
        // Compared as a plain truth, so that a difference does not print two outputs of thousands
        // of lines.
        EXPECT_TRUE(r.out == expected.out) << command << ": the output differs from its plain transcription's";
        EXPECT_EQ(r.err, expected.err) << command;
    }
    // The exact bytes written to quintara.dbx, from which the transcriptions work out what to
    // expect.
    std::string file_;
};

TEST_P(ClubReference, DuplicatesAreThoseOfThePlainGrouping) { expectSame({"duplicates"}, duplicates(file_)); }

TEST_P(ClubReference, TheContestExportsAreThoseOfThePlainOnes) {
    expectSame({"export", "--format", "scp"}, scp(file_));
    expectSame({"export", "--format", "callhistory"},
               callHistory(file_, {{kCall, "Call"}, {kName, "Name"}, {kDok, "Exch1"}, {kLocator, "Loc1"}}, "\n"));
    // The callsign is not among the fields asked for, yet it is expected as the first column, with
    // the others in the order given.
    expectSame({"export", "--format", "callhistory", "--fields", "notiz,geburtstag,qth_loc", "--line-ends", "crlf"},
               callHistory(file_, {{kCall, "Call"}, {kNote, "UserText"}, {kBorn, "BirthDate"}, {kLocator, "Loc1"}},
                           "\r\n"));
}

// A day late in December makes the 45 days cross the year's end, and month 2 falls in 2027, which
// has no 29 February.
TEST_P(ClubReference, BirthdaysAreThoseOfThePlainDateSums) {
    const year_month_day today{year{2026}, December, 19d};
    expectSame({"birthdays", "--today", "19.12.2026", "--days", "45"}, birthdays(file_, today, 45, 0));
    expectSame({"birthdays", "--today", "19.12.2026", "--month", "2"}, birthdays(file_, today, 0, 2));
    expectSame({"birthdays", "--today", "19.12.2026", "--month", "12"}, birthdays(file_, today, 0, 12));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClubReference, ::testing::Values(0u, 1u, 2u, 3u, 4u));

}  // namespace
}  // namespace dbxtooltest
