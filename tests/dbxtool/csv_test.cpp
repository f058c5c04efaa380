#include "dbxtool/formats/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dbxfile/os.h"

namespace {

using dbxtool::csv::Reader;
using Row = std::vector<std::string>;

struct ReadResult {
    std::vector<Row> rows;
    std::vector<std::size_t> lines;
    std::vector<std::uint64_t> offsets;
    std::string error;
    std::size_t errorLine = 0;
};

ReadResult readAll(Reader& reader) {
    ReadResult result;
    Row fields;
    while (reader.next(fields)) {
        result.rows.push_back(fields);
        result.lines.push_back(reader.line());
        result.offsets.push_back(reader.offset());
    }
    result.error = reader.error();
    if (!result.error.empty()) result.errorLine = reader.line();
    return result;
}

ReadResult readAll(std::string_view text) {
    Reader reader(text);
    return readAll(reader);
}

// A text in a file without a name, for the reader that reads an open file in blocks.
class TextFile {
public:
    explicit TextFile(std::string_view text)
        : file_(dbxfile::os::makeNamelessFile(std::filesystem::temp_directory_path().string())) {
        EXPECT_TRUE(file_ && dbxfile::os::writeAt(file_.get(), text.data(), text.size(), 0));
    }
    dbxfile::os::Handle fd() const { return file_.get(); }

private:
    dbxfile::os::File file_;
};

void expectSame(const ReadResult& got, const ReadResult& expected, const std::string& what) {
    EXPECT_EQ(got.rows, expected.rows) << what;
    EXPECT_EQ(got.lines, expected.lines) << what;
    EXPECT_EQ(got.offsets, expected.offsets) << what;
    EXPECT_EQ(got.error, expected.error) << what;
    EXPECT_EQ(got.errorLine, expected.errorLine) << what;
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

// What a spreadsheet that splits at semicolons or tabs would make of the field: a cell begins
// after each of them and after each line end; every such cell gets the guard a value's start gets.
TEST(CsvSpreadsheetSafe, GuardsEveryPlaceAForeignDelimiterBeginsACell) {
    const struct {
        std::string_view value;
        std::string_view written;
    } cases[] = {
        {"x;=1+2", "\"x;'=1+2\""},
        {"x\t=1", "\"x\t'=1\""},
        {"two\n+lines", "\"two\n'+lines\""},
        {"cr\r@x", "\"cr\r'@x\""},
        {"x\r\n=1", "\"x\r\n'=1\""},  // the LF is where the cell begins
        {"1;-2", "\"1;'-2\""},
        {"=1;=2", "\"'=1;'=2\""},
        {"@home", "'@home"},
        {"x\t\t=1", "\"x\t'\t'=1\""},  // a tab after a tab begins a formula, as at the start
        {"x;'=1", "\"x;''=1\""},       // a ' of its own: one more, which the import takes off again
        {"x;'a", "\"x;'a\""},
        {"x; =1", "\"x; =1\""},  // a blank first is text, as at the start
        {"a;b", "\"a;b\""},      // no formula, quoted all the same
        {"mid\tdle", "\"mid\tdle\""},
        {"a=b", "a=b"},
        {"a,=b", "\"a,=b\""},  // the comma is the file's own delimiter, kept by the quotes
        {"DL1ABC", "DL1ABC"},
        {"x;", "\"x;\""},
    };
    for (const auto& c : cases) {
        std::string out;
        dbxtool::csv::appendSpreadsheetSafeField(out, c.value);
        EXPECT_EQ(out, c.written) << c.value;
    }
}

// Every value of up to four of the bytes that matter here: written spreadsheet-safe and read back,
// the guards taken off give it back byte for byte; and the row split at semicolons, tabs and line
// ends as a spreadsheet may split it, quotes or no quotes, begins no cell with a formula.
TEST(CsvSpreadsheetSafe, EveryValueComesBackAndNoSplitBeginsAFormula) {
    constexpr std::string_view kBytes = ";\t\r\n=+-@'\",a ";
    const auto beginsFormula = [](std::string_view cell) {
        if (cell.starts_with('"')) cell.remove_prefix(1);  // a quote opening the cell is no text
        return !cell.empty() && std::string_view("=+-@").find(cell[0]) != std::string_view::npos;
    };
    std::vector<std::string> values = {""};
    for (std::size_t from = 0, length = 1; length <= 4; ++length) {
        const std::size_t to = values.size();
        for (std::size_t i = from; i < to; ++i)
            for (const char b : kBytes) values.push_back(values[i] + b);
        from = to;
    }
    std::string room;
    Row fields;
    for (const std::string& value : values) {
        std::string row;
        dbxtool::csv::appendSpreadsheetSafeField(row, value);
        row += ",z\r\n";
        Reader reader(row);
        ASSERT_TRUE(reader.next(fields)) << row;
        ASSERT_EQ(fields.size(), 2u) << row;
        ASSERT_EQ(dbxtool::csv::withoutFormulaGuards(fields[0], room), value) << row;
        for (std::size_t start = 0; start <= row.size();) {
            const std::size_t end = std::min(row.find_first_of(";\t\r\n", start), row.size());
            ASSERT_FALSE(beginsFormula(std::string_view(row).substr(start, end - start))) << row;
            start = end + 1;
        }
    }
}

// Cells that were never guarded are taken as they are, a ' in them too.
TEST(CsvSpreadsheetSafe, TakesOffOnlyTheGuards) {
    const struct {
        std::string_view cell;
        std::string_view value;
    } cases[] = {
        {"'=1", "=1"}, {"x;'=1", "x;=1"}, {"x\n'+1", "x\n+1"}, {"''=1", "'=1"}, {"'abc", "'abc"},
        {"x;'a", "x;'a"}, {"x'=1", "x'=1"}, {"'", "'"}, {"x;'", "x;'"}, {"=1", "=1"}, {"a=b", "a=b"},
    };
    std::string room;
    for (const auto& c : cases) EXPECT_EQ(dbxtool::csv::withoutFormulaGuards(c.cell, room), c.value) << c.cell;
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

// Wherever a block of the file ends (between a CR and its LF, between two doubled quotes, just
// after an opening quote), the rows, their lines and offsets, and the errors are those of the
// same text in memory.
TEST(CsvFileReader, ReadsAsTheTextInMemoryWhereverABlockEnds) {
    const std::string_view tails[] = {
        "a,\"one\r\ntwo\"\"x\"\"\"\r\nb\r\n\r\n\"q\"\"\",c\rd\n\"e\r\"\r\nf,\r\n",
        "a\r\n\"cr\r\"\r\n\"lf\n\"\n\"\"\r\nlast",
        "ok\r\n\"x\"y\r\nnever read\r\n",
        "ok\r\nb,c\"\r\n",
        "ok\r\n\"open\r\nand on",
    };
    for (const std::string_view tail : tails) {
        for (std::size_t shift = 0; shift <= tail.size(); ++shift) {
            const std::string text = std::string(dbxtool::csv::kReadBlock - shift, 'w') + "\r\n" + std::string(tail);
            const TextFile file(text);
            Reader reader(file.fd(), 0);
            expectSame(readAll(reader), readAll(text), std::string(tail) + " at " + std::to_string(shift));
        }
    }
}

TEST(CsvFileReader, SkipsAByteOrderMarkOnlyAtItsStart) {
    const TextFile file("xx\xEF\xBB\xBF"
                        "a,b\r\n\xEF\xBB\xBF"
                        "c\r\n");
    Reader fromStart(file.fd(), 2);
    EXPECT_EQ(readAll(fromStart).rows, (std::vector<Row>{{"a", "b"}, {"\xEF\xBB\xBF"
                                                                      "c"}}));
}

// A field longer than the limit keeps its first bytes and is marked cut; fields beyond the
// limit are counted, not kept; neither disturbs the rows and lines that follow.
TEST(CsvFileReader, KeepsWhatTheLimitsAllowAndCountsTheRest) {
    std::string longQuoted = "\"";
    for (int i = 0; i < 50'000; ++i) longQuoted += "ab\"\"\r\n";
    longQuoted += "\"";
    const std::string text = "call,name\r\nDL1ABC," + longQuoted + ",short\r\n" + std::string(300'000, ',') +
                             "\r\nlast,row\r\n";
    const TextFile file(text);
    Reader reader(file.fd(), 0, {5, 3});
    Row fields;
    ASSERT_TRUE(reader.next(fields));
    ASSERT_TRUE(reader.next(fields));
    EXPECT_EQ(fields, (Row{"DL1AB", "ab\"\r\n", "short"}));
    EXPECT_EQ(reader.width(), 3u);
    EXPECT_EQ(std::vector<bool>({reader.cut(0), reader.cut(1), reader.cut(2)}), (std::vector<bool>{true, true, false}));
    ASSERT_TRUE(reader.next(fields));
    EXPECT_EQ(fields, (Row{"", "", ""}));
    EXPECT_EQ(reader.width(), 300'001u);
    EXPECT_EQ(reader.line(), 50'003u);
    ASSERT_TRUE(reader.next(fields));
    EXPECT_EQ(fields, (Row{"last", "row"}));
    EXPECT_EQ(reader.line(), 50'004u);
    EXPECT_FALSE(reader.cut(0));
    EXPECT_EQ(reader.offset(), text.size() - 10);
}

// Told to stop at a long field, the reader ends there, before the field's end: the fields up
// to it are given, its first bytes last, and nothing after it is read.
TEST(CsvFileReader, StopsAtALongFieldWhenToldTo) {
    const std::string text = "a,b\r\nok,\"" + std::string(200'000, 'x') + "\",never\r\n\"broken\"x\r\n";
    for (const dbxtool::csv::Limits limits : {dbxtool::csv::Limits{5, 3, true}, dbxtool::csv::Limits{5, 1, true}}) {
        const TextFile file(text);
        Reader reader(file.fd(), 0, limits);
        Row fields;
        ASSERT_TRUE(reader.next(fields));
        EXPECT_FALSE(reader.next(fields));
        EXPECT_TRUE(reader.stoppedAtLongField());
        EXPECT_EQ(reader.error(), "a field of more than 5 bytes");
        EXPECT_EQ(reader.line(), 2u);
        EXPECT_EQ(reader.width(), 2u);
        EXPECT_EQ(fields, limits.fields == 3 ? (Row{"ok", "xxxxx"}) : (Row{"ok"}));
        EXPECT_FALSE(reader.next(fields));
    }
}

// A row sought again by its offset reads as it did, in any order, near the last position or
// blocks away, and after an error.
TEST(CsvFileReader, ReadsARowAgainAtItsOffset) {
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += std::to_string(i) + ",\"row\r\n" + std::to_string(i) + "\"\r\n";
    text += "\"bad\"x\r\n";
    const TextFile file(text);
    Reader reader(file.fd(), 0);
    const ReadResult all = readAll(reader);
    ASSERT_EQ(all.rows.size(), 20'000u);
    EXPECT_EQ(all.error, "text after a closing quote");
    Row fields;
    for (std::size_t i = all.rows.size(); i-- > 0;) {
        reader.seek(all.offsets[i]);
        ASSERT_TRUE(reader.next(fields)) << i;
        EXPECT_EQ(fields, all.rows[i]) << i;
        EXPECT_EQ(reader.offset(), all.offsets[i]);
    }
    for (const std::size_t i : {17u, 18u, 19'999u, 3u}) {
        reader.seek(all.offsets[i]);
        ASSERT_TRUE(reader.next(fields)) << i;
        EXPECT_EQ(fields, all.rows[i]) << i;
    }
}

}  // namespace
