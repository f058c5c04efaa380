#include "dbxtool/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dbxtool::csv::Reader;
using Row = std::vector<std::string>;

struct ReadResult {
    std::vector<Row> rows;
    std::vector<std::size_t> lines;
    std::string error;
    std::size_t errorLine = 0;
};

ReadResult readAll(std::string_view text) {
    ReadResult result;
    Reader reader(text);
    Row fields;
    while (reader.next(fields)) {
        result.rows.push_back(fields);
        result.lines.push_back(reader.line());
    }
    result.error = reader.error();
    if (!result.error.empty()) result.errorLine = reader.line();
    return result;
}

std::string written(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& row : rows) dbxtool::csv::appendRow(out, row);
    return out;
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    const struct {
        std::string_view field;
        std::string_view expected;
    } cases[] = {
        {"DL1ABC", "DL1ABC"},
        {"", ""},
        {"in der Mitte", "in der Mitte"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"cr\ronly", "\"cr\ronly\""},
        {" lead", "\" lead\""},
        {"trail\t", "\"trail\t\""},
        {"Müller", "Müller"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        dbxtool::csv::appendField(out, c.field);
        EXPECT_EQ(out, "x" + std::string(c.expected)) << c.field;
    }
}

TEST(CsvRoundTrip, AwkwardFieldsSurvive) {
    using namespace std::string_literals;
    const std::vector<Row> rows = {
        {"DL1ABC", "Müller, Jürgen \"Jo\"", "Köln"},
        {"", "", ""},
        {" leading", "trailing ", "\t"},
        {"line\r\nbreak", "lf\nonly", "cr\ronly", "\"\""},
        {"nul\0inside"s, ",", "\"", "\r"},
        {""},
        {"last", ""},
    };
    const ReadResult result = readAll(written(rows));
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.rows, rows);
}

TEST(CsvReader, LineNumbersFollowPhysicalLines) {
    const ReadResult result = readAll("a,\"one\r\ntwo\nthree\rfour\"\r\nb\n\n\r\nc\r\"d\ne\"\nf");
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.rows, (std::vector<Row>{{"a", "one\r\ntwo\nthree\rfour"}, {"b"}, {"c"}, {"d\ne"}, {"f"}}));
    EXPECT_EQ(result.lines, (std::vector<std::size_t>{1, 5, 8, 9, 11}));
}

TEST(CsvReader, RowBoundaries) {
    const struct {
        std::string_view text;
        std::vector<Row> rows;
    } cases[] = {
        {"", {}},
        {"\r\n\n\r", {}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF"
         "a,b\r\n",
         {{"a", "b"}}},
        {"a\xEF\xBB\xBF", {{"a\xEF\xBB\xBF"}}},
        {"no line end", {{"no line end"}}},
        {"\"quoted at end\"", {{"quoted at end"}}},
        {"\n\na\n\n\nb\n\n", {{"a"}, {"b"}}},
        {"\"\"\r\n", {{""}}},
        {"\"\"", {{""}}},
        {",", {{"", ""}}},
        {"a,\r\n", {{"a", ""}}},
        {" \r\n", {{" "}}},
        {"a,b,c\nd\ne,f", {{"a", "b", "c"}, {"d"}, {"e", "f"}}},
    };
    for (const auto& c : cases) {
        const ReadResult result = readAll(c.text);
        EXPECT_EQ(result.error, "") << c.text;
        EXPECT_EQ(result.rows, c.rows) << c.text;
    }
}

TEST(CsvReader, MalformedRowsStopWithLine) {
    const struct {
        std::string_view text;
        std::size_t goodRows;
        std::string_view error;
        std::size_t line;
    } cases[] = {
        {"ab\"c\r\n", 0, "quote inside an unquoted field", 1},
        {"ok\r\n \"x\"\r\n", 1, "quote inside an unquoted field", 2},
        {"a\n\nb,c\"\n", 1, "quote inside an unquoted field", 3},
        {"\"x\"y,z\n", 0, "text after a closing quote", 1},
        {"a\n\"x\" \n", 1, "text after a closing quote", 2},
        {"a\n\"one\ntwo\"three\n", 1, "text after a closing quote", 2},
        {"a\n\"one\ntwo\" ,b\n", 1, "text after a closing quote", 2},
        {"\"never closed", 0, "quoted field never closed", 1},
        {"a\r\nb\r\n\"open\r\nand on\r\n", 2, "quoted field never closed", 3},
        {"a,\"\"\"", 0, "quoted field never closed", 1},
    };
    for (const auto& c : cases) {
        const ReadResult result = readAll(c.text);
        EXPECT_EQ(result.rows.size(), c.goodRows) << c.text;
        EXPECT_EQ(result.error, c.error) << c.text;
        EXPECT_EQ(result.errorLine, c.line) << c.text;
    }
}

TEST(CsvReader, StaysStoppedAfterError) {
    Reader reader("\"bad\"x\nfine\n");
    Row fields;
    EXPECT_FALSE(reader.next(fields));
    EXPECT_FALSE(reader.next(fields));
    EXPECT_EQ(reader.error(), "text after a closing quote");
}

TEST(CsvReader, ReusedVectorTakesEachRowsWidth) {
    Reader reader("a,b,c\nd\n\"\"\ne,f\n");
    Row fields = {"stale", "stale", "stale", "stale"};
    const std::vector<Row> expected = {{"a", "b", "c"}, {"d"}, {""}, {"e", "f"}};
    for (const Row& row : expected) {
        ASSERT_TRUE(reader.next(fields));
        EXPECT_EQ(fields, row);
    }
    EXPECT_FALSE(reader.next(fields));
    EXPECT_EQ(reader.error(), "");
}

}  // namespace
