// The lines of a list box, through its messages: sorted and positional insertion, deletion and
// reading back, checked against a plain vector over thousands of lines: far more than one of
// the list box's nodes of 64 lines holds, so that its tree grows three levels deep and shrinks
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "testing.h"
#include "win16_fixture.h"

namespace {

constexpr std::size_t kChunk = 512;  // a unit of "many lines"

HWND host() {
    static HWND window = win16test::createWindow("ListHost", nullptr, LTGRAY_BRUSH, nullptr, WS_OVERLAPPEDWINDOW, 0, 0,
                                                 640, 480);
    return window;
}

// A list box as the program's list form has it, in a form made from a template as that one is
// (so that the Windows build's own list box is the one made), sorted or in the order lines are
// added.
HWND makeListForm(bool sorted) {
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | (sorted ? LBS_SORT : 0);
    win16::DialogTemplate form(WS_POPUP | WS_CHILD | WS_VISIBLE, 15, 144, 285, 66);
    form.add("listbox", 215, "", 1, 1, 283, 64, style);
    return CreateDialogIndirect(win16::testInstance(), form.get(), host(), nullptr);
}

class ListBoxLines : public ::testing::Test {
protected:
    void TearDown() override {
        for (HWND form : made) DestroyWindow(form);
        win16::pumpMessages();
    }
    HWND make(bool sorted) { return GetDlgItem(made.emplace_back(makeListForm(sorted)), 215); }
    std::vector<HWND> made;
};

LRESULT add(HWND list, const std::string& line) {
    return SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}
LRESULT insertAt(HWND list, WPARAM index, const std::string& line) {
    return SendMessage(list, LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(line.c_str()));
}
LRESULT erase(HWND list, std::size_t index) { return SendMessage(list, LB_DELETESTRING, index, 0); }
LRESULT count(HWND list) { return SendMessage(list, LB_GETCOUNT, 0, 0); }

std::string lineAt(HWND list, std::size_t index) {
    const LRESULT length = SendMessage(list, LB_GETTEXTLEN, index, 0);
    if (length < 0) return "(none)";
    std::string line(static_cast<size_t>(length) + 1, '#');
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(line.data())), length);
    EXPECT_EQ(line.back(), '\0');
    line.pop_back();
    return line;
}

std::vector<std::string> contents(HWND list) {
    std::vector<std::string> lines;
    for (LRESULT i = 0; i < count(list); ++i) lines.push_back(lineAt(list, static_cast<std::size_t>(i)));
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

bool lessNoCase(const std::string& a, const std::string& b) { return codepage::compareAnsiNoCase(a, b) < 0; }

// Sorted insertion against a flat model (upper bound over a vector), with lines arriving in
// random, ascending and descending order, and deletions between the two rounds of adding.
enum class Order { Random, Ascending, Descending };

class SortedListBox : public ListBoxLines, public ::testing::WithParamInterface<Order> {};

TEST_P(SortedListBox, MatchesUpperBoundModelAndKeepsEqualLinesInArrivalOrder) {
    std::mt19937 rng(7);
    std::vector<std::string> input(6 * kChunk);
    for (auto& line : input) line = randomLine(rng);
    if (GetParam() != Order::Random) std::stable_sort(input.begin(), input.end(), lessNoCase);
    if (GetParam() == Order::Descending) std::reverse(input.begin(), input.end());

    HWND list = make(true);
    std::vector<std::string> model;
    const auto addLine = [&](const std::string& line) {
        const auto at = std::upper_bound(model.begin(), model.end(), line, lessNoCase);
        const auto expected = static_cast<LRESULT>(at - model.begin());
        model.insert(at, line);
        ASSERT_EQ(add(list, line), expected) << line;
    };
    for (std::size_t i = 0; i < input.size() / 2; ++i) addLine(input[i]);
    for (int i = 0; i < 1000; ++i) {
        const std::size_t index = rng() % model.size();
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
        ASSERT_EQ(erase(list, index), static_cast<LRESULT>(model.size())) << "LB_DELETESTRING answers the count left";
    }
    for (std::size_t i = input.size() / 2; i < input.size(); ++i) addLine(input[i]);
    EXPECT_EQ(contents(list), model);
}

INSTANTIATE_TEST_SUITE_P(Orders, SortedListBox, testing::Values(Order::Random, Order::Ascending, Order::Descending));

// Thousands of lines whose first eight bytes fold alike, so that every node's keys tie and the
// text decides at every level of the list box's tree, its inner nodes too.
TEST_F(ListBoxLines, LinesThatTieInTheirFirstEightBytesSortByTheRest) {
    std::mt19937 rng(8);
    HWND list = make(true);
    std::vector<std::string> model;
    for (std::size_t i = 0; i < 12 * kChunk; ++i) {
        std::string line = "dl1abcde";
        for (std::size_t tail = rng() % 4; tail > 0; --tail) line += "aBc"[rng() % 3];
        for (char& c : line)
            if (rng() % 2) c = codepage::ansiToUpper(c);
        const auto at = std::upper_bound(model.begin(), model.end(), line, lessNoCase);
        ASSERT_EQ(add(list, line), at - model.begin()) << line;
        model.insert(at, line);
    }
    EXPECT_EQ(contents(list), model);
}

// Every message that reads or changes a sorted list box against a plain model: LB_ADDSTRING's
// index is the upper bound under compareAnsiNoCase, LB_INSERTSTRING puts a line anywhere it
// keeps the order (before, between or after the lines equal to it), LB_DELETESTRING and
// LB_SETCURSEL move the selection as Windows does. The lines share prefixes longer than the
// list box's sort keys, differ in letter case only, and hold every byte value but NUL.
TEST_F(ListBoxLines, SortedMessagesMatchAModelWithSelection) {
    std::mt19937 rng(1252);
    const std::string stems[] = {"", "dl1abc", "DL1ABC   ", "dl1abc   \xE4", "k1ab", "\x9A\x9C\xFF" "abcdefgh"};
    const std::string caseless = "aA\xE4\xC4\x9A\x8A\xFF\x9F\xDF\xF7\xD7 ";  // ä Ä š Š ÿ Ÿ ß ÷ ×
    const auto randomText = [&] {
        std::string line = stems[rng() % std::size(stems)];
        for (char& c : line)
            if (rng() % 3 == 0) c = rng() % 2 ? codepage::ansiToUpper(c) : codepage::ansiToLower(c);
        for (std::size_t tail = rng() % 12; tail > 0; --tail)
            line += rng() % 3 == 0 ? static_cast<char>(1 + rng() % 255) : caseless[rng() % caseless.size()];
        return line;
    };
    const auto selection = [](HWND l) { return SendMessage(l, LB_GETCURSEL, 0, 0); };

    HWND list = make(true);
    std::vector<std::string> model;
    LRESULT selected = LB_ERR;
    const auto landed = [&](std::size_t at) {
        if (selected != LB_ERR && selected >= static_cast<LRESULT>(at)) ++selected;
    };
    // Growing, then shrinking to a few lines (merging nodes and dropping erased text), then
    // growing again. Twice a line of more than 8 MB arrives, so that its text has a
    // place of its own and two lines tie over all of it.
    const std::string huge = "DL1ABC" + std::string(9 << 20, 'x');
    for (int step = 0; step < 30000; ++step) {
        const bool shrinking = step >= 12000 && step < 24000;
        const unsigned pick = shrinking ? 12 + rng() % 6 : rng() % 20;
        if (pick < 11 || model.empty()) {
            std::string line = randomText();
            if (step == 3000) line = huge;
            if (step == 3001) line = codepage::ansiToLower(huge[0]) + huge.substr(1) + "y";
            const auto at = static_cast<std::size_t>(std::upper_bound(model.begin(), model.end(), line, lessNoCase) - model.begin());
            ASSERT_EQ(add(list, line), static_cast<LRESULT>(at)) << testing::PrintToString(line);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), line);
            landed(at);
        } else if (pick < 13) {
            const std::string line = randomText();
            const auto low = std::lower_bound(model.begin(), model.end(), line, lessNoCase) - model.begin();
            const auto high = std::upper_bound(model.begin(), model.end(), line, lessNoCase) - model.begin();
            const auto at = static_cast<std::size_t>(low + static_cast<std::ptrdiff_t>(rng() % static_cast<unsigned>(high - low + 1)));
            const WPARAM where = at == model.size() && rng() % 2 ? static_cast<WPARAM>(-1) : at;
            ASSERT_EQ(insertAt(list, where, line), static_cast<LRESULT>(at));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), line);
            landed(at);
        } else if (pick < 17) {
            const std::size_t index = rng() % model.size();
            ASSERT_EQ(erase(list, index), static_cast<LRESULT>(model.size() - 1));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
            if (selected == static_cast<LRESULT>(index)) selected = LB_ERR;
            else if (selected > static_cast<LRESULT>(index)) --selected;
        } else if (pick < 18) {
            const std::size_t index = rng() % (model.size() + 2);
            const bool valid = index < model.size();
            ASSERT_EQ(SendMessage(list, LB_SETCURSEL, index, 0), valid ? static_cast<LRESULT>(index) : LB_ERR);
            selected = valid ? static_cast<LRESULT>(index) : LB_ERR;
        } else {
            const std::size_t index = rng() % model.size();
            ASSERT_EQ(lineAt(list, index), model[index]) << index;
        }
        ASSERT_EQ(selection(list), selected) << "after step " << step;
        ASSERT_EQ(count(list), static_cast<LRESULT>(model.size()));
        if (step == 11999 || step == 23999) {
            ASSERT_EQ(contents(list), model) << "after step " << step;
        }
    }
    EXPECT_EQ(contents(list), model);
}

// Positional edits against a vector: the list grows over several chunks, shrinks to nothing
// (emptying and merging chunks on the way) and grows again.
TEST_F(ListBoxLines, PositionalEditsMatchVectorAcrossChunkSplitsAndMerges) {
    std::mt19937 rng(11);
    HWND list = make(false);
    std::vector<std::string> model;
    int serial = 0;
    for (int phase = 0; phase < 3; ++phase) {
        const bool growing = phase != 1;
        while (growing ? model.size() < 5 * kChunk : !model.empty()) {
            const bool insert = model.empty() || rng() % 10 < (growing ? 7u : 3u);
            if (insert) {
                // -1 appends; a place further past the end is refused.
                const std::size_t pick = rng() % (model.size() + 5);
                std::string line = "line " + std::to_string(serial++) + std::string(rng() % 40, 'x');
                if (pick > model.size() + 1) {
                    ASSERT_EQ(insertAt(list, pick, line), LB_ERR);
                    continue;
                }
                const bool append = pick == model.size() + 1;
                const std::size_t landed = append ? model.size() : pick;
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(landed), line);
                ASSERT_EQ(insertAt(list, append ? static_cast<WPARAM>(-1) : landed, line), static_cast<LRESULT>(landed));
                ASSERT_EQ(lineAt(list, landed), line);
            } else {
                const std::size_t index = rng() % model.size();
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
                erase(list, index);
            }
            ASSERT_EQ(count(list), static_cast<LRESULT>(model.size()));
            if (serial % 211 == 0) {
                ASSERT_EQ(contents(list), model);
            }
        }
        ASSERT_EQ(contents(list), model);
    }
}

TEST_F(ListBoxLines, AppendDeleteFromFrontAndOutOfRange) {
    HWND list = make(false);
    for (std::size_t i = 0; i < 3 * kChunk; ++i) ASSERT_EQ(add(list, std::to_string(i)), static_cast<LRESULT>(i));
    const auto end = static_cast<WPARAM>(count(list));
    char untouched[8] = "kept";
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, end, reinterpret_cast<LPARAM>(untouched)), LB_ERR);
    EXPECT_STREQ(untouched, "kept");
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, end, 0), LB_ERR);
    EXPECT_EQ(erase(list, end), LB_ERR);
    EXPECT_EQ(count(list), static_cast<LRESULT>(3 * kChunk)) << "a line past the end is not deleted";
    for (std::size_t i = 0; i < 3 * kChunk; ++i) {
        ASSERT_EQ(lineAt(list, 0), std::to_string(i));
        erase(list, 0);
    }
    EXPECT_EQ(count(list), 0);
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 0, 0), LB_ERR);
    EXPECT_EQ(insertAt(list, 42, "lost"), LB_ERR) << "no place past the end";
    EXPECT_EQ(count(list), 0);
    EXPECT_EQ(insertAt(list, static_cast<WPARAM>(-1), "again"), 0);
    EXPECT_EQ(lineAt(list, 0), "again");
}

TEST_F(ListBoxLines, ResetContentEmptiesAndStaysUsable) {
    HWND list = make(true);
    for (std::size_t i = 0; i < 2 * kChunk; ++i) add(list, "line " + std::to_string(i));
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(count(list), 0);
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 0, 0), LB_ERR);
    EXPECT_EQ(add(list, "b"), 0);
    EXPECT_EQ(add(list, "a"), 0);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"a", "b"}));
}

// Accented capitals and small letters of Windows-1252 sort together, after plain ASCII and
// in arrival order among themselves.
TEST_F(ListBoxLines, Windows1252LettersSortTogetherIgnoringCase) {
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
    HWND list = make(true);
    for (const auto& line : arrivals) add(list, line);
    EXPECT_EQ(contents(list), sorted);
}

}  // namespace
