// The list lines in the sorted list box's order, read at once: the same lines as the walk in
// file order gives, in the order a sorted list box puts them when they come in file order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "dbxfile/dbxfile.h"
#include "support/station_files.h"

namespace {

using namespace dbxtest;

std::vector<std::string> linesOf(dbxfile::Walk (*walk)(const char*, const std::function<void(const char*)>&),
                                 dbxfile::Walk* result = nullptr) {
    std::vector<std::string> lines;
    const dbxfile::Walk w = walk(dbxfile::kDatabase, [&](const char* line) { lines.emplace_back(line); });
    if (result) *result = w;
    return lines;
}

// What a sorted list box makes of the lines in file order: each after every line that sorts
// before it or equal to it.
std::vector<std::string> asTheListBoxSortsThem(const std::vector<std::string>& inFileOrder) {
    std::vector<std::string> sorted;
    for (const std::string& line : inFileOrder)
        sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), line,
                                       [](const std::string& a, const std::string& b) {
                                           return codepage::compareAnsiNoCase(a, b) < 0;
                                       }),
                      line);
    return sorted;
}

// Callsigns whose lines tie after case folding (names alike but for case, or the same), tie in
// their first eight bytes only, differ only in letters from 0x80 on, or are empty; spread over
// many first letters and more records than one block of the walk holds.
std::string randomCallsign(std::mt19937& rng) {
    static const char* const calls[] = {"DL1ABC", "dl1abc", "Dl1AbC", "DL1ABCDEFGH", "DL1ABCDEFGh", "DL1ABCDEFG",
                                        "K1AB", "k1ab", "\xC9" "A1X", "\xE9" "a1x", "\xC9" "A1Y", "", "OE3QQ", "9A1A",
                                        "~Z", "a", "A"};
    std::string call = calls[rng() % std::size(calls)];
    if (rng() % 3 == 0) call += std::to_string(rng() % 50);
    return call;
}

TEST(ListOrder, GivesTheLinesAsASortedListBoxOrdersThemEqualOnesInFileOrder) {
    Folder folder;
    std::mt19937 rng(11);
    static const char* const names[] = {"Erika", "erika", "ERIKA", "Hans", "", "\xC4nne", "\xE4nne"};
    std::vector<std::string> records;
    for (int i = 0; i < 5000; ++i) records.push_back(makeRecord(randomCallsign(rng), names[rng() % std::size(names)]));
    for (const std::size_t fragment : {std::size_t{0}, std::size_t{30}}) {
        writeFile(dbxfile::kDatabase, join(records) + std::string(fragment, 'Q'));
        dbxfile::Walk inFileOrder, sorted;
        const std::vector<std::string> expected = asTheListBoxSortsThem(linesOf(dbxfile::eachListLine, &inFileOrder));
        ASSERT_EQ(expected.size(), records.size() + (fragment ? 1 : 0));
        EXPECT_EQ(linesOf(dbxfile::eachListLineSorted, &sorted), expected) << "fragment of " << fragment;
        EXPECT_EQ(sorted.status, dbxfile::Status::Done);
        EXPECT_EQ(sorted.length, inFileOrder.length);
        EXPECT_EQ(sorted.fragmentLength, inFileOrder.fragmentLength);
    }
}

TEST(ListOrder, EmptyAndMissingDirectories) {
    Folder folder;
    dbxfile::Walk walk;
    EXPECT_TRUE(linesOf(dbxfile::eachListLineSorted, &walk).empty());
    EXPECT_EQ(walk.status, dbxfile::Status::NoFile);
    writeFile(dbxfile::kDatabase, "");
    EXPECT_TRUE(linesOf(dbxfile::eachListLineSorted, &walk).empty());
    EXPECT_EQ(walk.status, dbxfile::Status::Done);
}

}  // namespace
