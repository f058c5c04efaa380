#include "user/linestore.h"

#include "core/ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using win16::LineStore;

constexpr std::size_t kChunk = LineStore::kChunkLines;

std::vector<std::string> contents(const LineStore& store) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < store.size(); ++i) lines.emplace_back(store.at(i));
    return lines;
}

// The same callsign in random letter case: lines that compare equal but can be told apart,
// so that a reordering among equal lines shows.
std::string randomLine(std::mt19937& rng) {
    static const char* const bases[] = {"dl1abc", "dl1abd", "g4xyz", "k1ab", "k1abc", "oe3qq"};
    std::string line = bases[rng() % std::size(bases)];
    for (char& ch : line)
        if (rng() % 2) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return line;
}

bool lessNoCase(const std::string& a, const std::string& b) {
    return win16::compareAnsiNoCase(a, b) < 0;
}

// Sorted insertion against a flat model (upper bound over a vector), with lines arriving in
// random, ascending and descending order, and erasures between the two rounds of adding.
enum class Order { Random, Ascending, Descending };

class SortedInsert : public testing::TestWithParam<Order> {};

TEST_P(SortedInsert, MatchesUpperBoundModelAndKeepsEqualLinesInArrivalOrder) {
    std::mt19937 rng(7);
    std::vector<std::string> input(6 * kChunk);
    for (auto& line : input) line = randomLine(rng);
    if (GetParam() != Order::Random) std::stable_sort(input.begin(), input.end(), lessNoCase);
    if (GetParam() == Order::Descending) std::reverse(input.begin(), input.end());

    LineStore store;
    std::vector<std::string> model;
    const auto add = [&](const std::string& line) {
        const auto at = std::upper_bound(model.begin(), model.end(), line, lessNoCase);
        const auto expected = static_cast<std::size_t>(at - model.begin());
        model.insert(at, line);
        ASSERT_EQ(store.insertSorted(line), expected) << line;
    };
    for (std::size_t i = 0; i < input.size() / 2; ++i) add(input[i]);
    for (int i = 0; i < 1000; ++i) {
        const std::size_t index = rng() % model.size();
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
        store.erase(index);
    }
    for (std::size_t i = input.size() / 2; i < input.size(); ++i) add(input[i]);
    EXPECT_EQ(contents(store), model);
}

INSTANTIATE_TEST_SUITE_P(Orders, SortedInsert,
                         testing::Values(Order::Random, Order::Ascending, Order::Descending));

// Positional edits against a vector: the store grows over several chunks, shrinks to nothing
// (emptying and merging chunks on the way) and grows again.
TEST(LineStore, PositionalEditsMatchVectorAcrossChunkSplitsAndMerges) {
    std::mt19937 rng(11);
    LineStore store;
    std::vector<std::string> model;
    int serial = 0;
    for (int phase = 0; phase < 3; ++phase) {
        const bool growing = phase != 1;
        while (growing ? model.size() < 5 * kChunk : !model.empty()) {
            const bool insert = model.empty() || rng() % 10 < (growing ? 7u : 3u);
            if (insert) {
                // Past-the-end indexes append.
                const std::size_t index = rng() % (model.size() + 5);
                std::string line = "line " + std::to_string(serial++) + std::string(rng() % 40, 'x');
                const std::size_t landed = std::min(index, model.size());
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(landed), line);
                ASSERT_EQ(store.insertAt(index, line), landed);
                ASSERT_EQ(store.at(landed), line);
            } else {
                const std::size_t index = rng() % model.size();
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
                store.erase(index);
            }
            ASSERT_EQ(store.size(), model.size());
            if (serial % 211 == 0) {
                ASSERT_EQ(contents(store), model);
            }
        }
        ASSERT_EQ(contents(store), model);
    }
}

TEST(LineStore, AppendEraseFromFrontAndOutOfRange) {
    LineStore store;
    for (std::size_t i = 0; i < 3 * kChunk; ++i)
        ASSERT_EQ(store.append(std::to_string(i)), i);
    EXPECT_THROW(store.at(store.size()), std::out_of_range);
    EXPECT_THROW(store.erase(store.size()), std::out_of_range);
    for (std::size_t i = 0; i < 3 * kChunk; ++i) {
        ASSERT_EQ(store.at(0), std::to_string(i));
        store.erase(0);
    }
    EXPECT_TRUE(store.empty());
    EXPECT_THROW(store.at(0), std::out_of_range);
    EXPECT_EQ(store.insertAt(42, "again"), 0u);
    EXPECT_EQ(store.at(0), "again");
}

TEST(LineStore, ClearEmptiesAndStaysUsable) {
    LineStore store;
    for (std::size_t i = 0; i < 2 * kChunk; ++i) store.insertSorted("line " + std::to_string(i));
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_THROW(store.at(0), std::out_of_range);
    EXPECT_EQ(store.insertSorted("b"), 0u);
    EXPECT_EQ(store.insertSorted("a"), 0u);
    EXPECT_EQ(contents(store), (std::vector<std::string>{"a", "b"}));
}

// Accented capitals and small letters of Windows-1252 sort together, after plain ASCII and
// in arrival order among themselves.
TEST(LineStore, Windows1252LettersSortTogetherIgnoringCase) {
    const std::vector<std::string> arrivals = {
        "\xE9t\xE9",    // été
        "zulu",
        "\x8Cuvre",     // Œuvre
        "\xC9T\xC9",    // ÉTÉ
        "Ecole",
        "\x9Cuvre",     // œuvre
        "\xFF" "a",     // ÿa
        "\x9F" "A",     // ŸA
        "\xF7",         // ÷ and × are no letters: each sorts by its own code
        "\xD7",
    };
    const std::vector<std::string> sorted = {
        "Ecole", "zulu", "\x8Cuvre", "\x9Cuvre", "\xFF" "a", "\x9F" "A",
        "\xE9t\xE9", "\xC9T\xC9", "\xD7", "\xF7",
    };
    LineStore store;
    for (const auto& line : arrivals) store.insertSorted(line);
    EXPECT_EQ(contents(store), sorted);
}

}  // namespace
