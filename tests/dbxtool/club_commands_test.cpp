// The commands for a club's secretary: birthdays, duplicates, and check's warnings on fields.
#include <string>
#include <vector>

#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

enum { kCall, kOldcall, kName, kBorn, kStreet, kZip, kTown, kDok, kLocator };

std::string born(const std::string& call, const std::string& date, const std::string& name = "") {
    return station({{kCall, call}, {kName, name}, {kBorn, date}});
}

// --- birthdays ---

class Birthdays : public Dbxtool {
protected:
    void SetUp() override {
        writeFile("quintara.dbx", join({born("DL2BBB", "19.12.1960", "Anna"), born("DK3CCC", "18.12.1970"),
                                        born("DF4DDD", "18.01.1980", "J\xFCrgen"), born("DG5EEE", "19.01.1990"),
                                        born("DL1AAA", "19.12.2000", "Bernd"), born("DH6FFF", "31.12.2026"),
                                        born("DL7GGG", "29.02.1988"), born("DJ8HHH", "31.02.1970"),
                                        born("DJ9III", "1.2.1970"), born("DM0JJJ", "19.12.70"), born("DN1KKK", "")}));
    }
};

struct BirthdayCase {
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
};

TEST_F(Birthdays, AreListedSoonestFirstWithTheAgeTurned) {
    const BirthdayCase cases[] = {
        // Today counts, the thirtieth day after it too, yesterday's waits a year; one born on a
        // day still to come is not listed.
        {{"--today", "19.12.2026"},
         {"19.12.2026  turns  26  DL1AAA      Bernd", "19.12.2026  turns  66  DL2BBB      Anna",
          "18.01.2027  turns  47  DF4DDD      J\xC3\xBCrgen"}},
        {{"--today", "19.12.2026", "--days", "0"},
         {"19.12.2026  turns  26  DL1AAA      Bernd", "19.12.2026  turns  66  DL2BBB      Anna"}},
        // A month: by day, also the days of it already past; a month over already is next year's.
        {{"--today", "19.12.2026", "--month", "12"},
         {"18.12.2026  turns  56  DK3CCC", "19.12.2026  turns  26  DL1AAA      Bernd",
          "19.12.2026  turns  66  DL2BBB      Anna"}},
        {{"--today", "19.12.2026", "--month", "1"},
         {"18.01.2027  turns  47  DF4DDD      J\xC3\xBCrgen", "19.01.2027  turns  37  DG5EEE"}},
        // 29 February: on 28 February in a year without it, on its own day in a leap year.
        {{"--today", "20.02.2027", "--days", "10"}, {"28.02.2027  turns  39  DL7GGG"}},
        {{"--today", "19.12.2026", "--month", "2"}, {"28.02.2027  turns  39  DL7GGG"}},
        {{"--today", "01.01.2028", "--month", "2"}, {"29.02.2028  turns  40  DL7GGG"}},
        {{"--today", "28.02.2027", "--days", "0"}, {"28.02.2027  turns  39  DL7GGG"}},
        // Across the turn of the year, in date order.
        {{"--today", "31.12.2026", "--days", "19"},
         {"18.01.2027  turns  47  DF4DDD      J\xC3\xBCrgen", "19.01.2027  turns  37  DG5EEE"}},
    };
    for (const BirthdayCase& c : cases) {
        std::vector<std::string> arguments{"birthdays"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Result r = dbxtool(arguments);
        SCOPED_TRACE(c.arguments[1] + " " + (c.arguments.size() > 2 ? c.arguments[3] : ""));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(lines(r.out), c.lines);
        // The three dates that are none, the empty one not among them.
        EXPECT_EQ(r.err, "3 stations with a birth date that is no DD.MM.YYYY date left out\n");
    }
}

TEST_F(Birthdays, NoneAndBadInput) {
    Result r = dbxtool({"birthdays", "--today", "19.12.2026", "--month", "7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--month", "13"}, {"--month", "0"}, {"--days", "-1"}, {"--days", "3", "--month", "3"},
          {"--today", "31.02.2026"}, {"--today", "2026-12-19"}}) {
        std::vector<std::string> arguments{"birthdays"};
        arguments.insert(arguments.end(), bad.begin(), bad.end());
        r = dbxtool(arguments);
        EXPECT_EQ(r.status, 2) << bad[0] << " " << bad[1];
        EXPECT_TRUE(r.err.starts_with("dbxtool: ")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// --- duplicates ---

TEST_F(Dbxtool, DuplicatesGroupsRepeatsOldCallsignsAndOneAddress) {
    writeFile("quintara.dbx",
              join({station({{kCall, "DL1ABC"}, {kName, "Erika M\xFCller"}, {kStreet, "Hauptstr. 1"}, {kZip, "12345"},
                             {kTown, "Berlin"}}),
                    station({{kCall, "DL1XYZ"}, {kOldcall, " DL1ABC "}, {kName, "Max"}}),
                    station({{kCall, "DK9NEW"}, {kName, " erika m\xFCller "}, {kStreet, "HAUPTSTR. 1"},
                             {kZip, "12345"}, {kTown, "berlin "}}),
                    station({{kCall, "dl1abc"}}),
                    // One name without an address, and an old callsign that is the station's own.
                    station({{kCall, "DA1AA"}, {kName, "Hans"}}), station({{kCall, "DA2AA"}, {kName, "Hans"}}),
                    station({{kCall, "DB1OLD"}, {kOldcall, "db1old"}}),
                    // One station twice: a repeat, not a second callsign at one address.
                    station({{kCall, "DC1AAA"}, {kName, "Paul"}, {kTown, "Bonn"}}),
                    station({{kCall, "DC1AAA"}, {kName, "Paul"}, {kTown, "Bonn"}})}));
    const Result r = dbxtool({"duplicates"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "one callsign stored more than once:",
                                "  DL1ABC      record 1  Erika M\xC3\xBCller, Hauptstr. 1, 12345, Berlin",
                                "  dl1abc      record 4",
                                "",
                                "one callsign stored more than once:",
                                "  DC1AAA      record 8  Paul, Bonn",
                                "  DC1AAA      record 9  Paul, Bonn",
                                "",
                                "DL1XYZ's old callsign is DL1ABC:",
                                "  DL1ABC      record 1  Erika M\xC3\xBCller, Hauptstr. 1, 12345, Berlin",
                                "  DL1XYZ      record 2  Max",
                                "  dl1abc      record 4",
                                "",
                                "one name and address under different callsigns:",
                                "  DL1ABC      record 1  Erika M\xC3\xBCller, Hauptstr. 1, 12345, Berlin",
                                "  DK9NEW      record 3  erika m\xC3\xBCller, HAUPTSTR. 1, 12345, berlin",
                            }));
    EXPECT_EQ(r.err, "");
}

TEST_F(Dbxtool, DuplicatesOfADirectoryWithoutAnySaysSo) {
    writeFile("quintara.dbx", join({station({{kCall, "DL1ABC"}, {kName, "Erika"}, {kTown, "Berlin"}}),
                                    station({{kCall, "DK2ABC"}, {kName, "Erika"}, {kTown, "Bonn"}})}));
    const Result r = dbxtool({"duplicates"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "no duplicates found\n");
}

// --- check's warnings ---

TEST_F(Dbxtool, CheckWarnsOfLocatorsAndBirthDatesOfNoFormWithoutProblems) {
    struct FieldCase {
        int field;
        const char* text;
        bool warned;
    };
    const FieldCase cases[] = {
        {kLocator, "JO", false},        {kLocator, "jo31", false},       {kLocator, "JO31le", false},
        {kLocator, "Jo31Le45", false},  {kLocator, "RR99XX99", false},   {kLocator, "", false},
        {kLocator, "J", true},          {kLocator, "JO3", true},         {kLocator, "SA31", true},
        {kLocator, "JOA1", true},       {kLocator, "JO31YA", true},      {kLocator, "JO31le4x", true},
        {kLocator, "JO31l", true}, {kLocator, " JO31", true},       {kLocator, "J\xD6" "31", true},
        {kBorn, "29.02.2024", false},   {kBorn, "31.12.1999", false},    {kBorn, "29.02.2023", true},
        {kBorn, "1.1.1970", true},      {kBorn, "01-01-1970", true},     {kBorn, "00.01.1970", true},
        {kBorn, "01.13.1970", true},    {kBorn, "01.01.19701", true},
    };
    std::vector<std::string> records, locators, dates;
    for (const FieldCase& c : cases) {
        const std::string label = "record " + std::to_string(records.size() + 1) + " (offset " +
                                  std::to_string(records.size() * kRecord) + "): \"";
        if (c.warned) (c.field == kLocator ? locators : dates).push_back(label + c.text + "\"");
        records.push_back(station({{kCall, "DL" + std::to_string(records.size())}, {c.field, c.text}}));
    }
    writeFile("quintara.dbx", join(records));
    const Result r = dbxtool({"check"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> expected{"quintara.dbx: 23 stations",
                                      "warning: QTH locators that are no Maidenhead locator (2, 4, 6 or 8 characters):"};
    for (const std::string& l : locators) expected.push_back("  " + l);
    expected.push_back("warning: birth dates that are no DD.MM.YYYY date:");
    for (const std::string& d : dates) expected.push_back("  " + d);
    expected.push_back("no problems found, 15 warnings");
    // The bytes above 0x7F are shown as UTF-8.
    for (std::string& line : expected)
        if (const std::size_t at = line.find('\xD6'); at != std::string::npos) line.replace(at, 1, "\xC3\x96");
    EXPECT_EQ(lines(r.out), expected);
    // Beside a problem, the problem alone sets the status.
    records.push_back(records.front());
    writeFile("quintara.dbx", join(records));
    const std::vector<std::string> withProblem = lines(dbxtool({"check"}).out);
    EXPECT_EQ(withProblem.back(), "1 problem found, 15 warnings");
}

}  // namespace
}  // namespace dbxtooltest
