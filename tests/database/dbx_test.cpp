// The directory's operations, byte by byte: lookup, picture lookup, prefill, listing, saving,
// deleting and the update merge, with the message boxes each shows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "support/dbx_fixture.h"

namespace {

using namespace dbxtest;

const std::string A = makeRecord("DL1ABC", "Erika Mustermann", 'a');
const std::string A2 = makeRecord("DL1ABC", "Second Erika", 'b');
const std::string B = makeRecord("DK0XYZ", "Hans Muster", 'c');
const std::string C = makeRecord("OE3QQQ", "Anna Beispiel", 'd');
const std::string Empty = makeRecord("", "No Call", 'e');
const std::string Lower = makeRecord("dl1abc", "lower", 'f');
const std::string Blank = makeRecord("DL1ABC ", "trailing blank", 'g');

constexpr UINT kError = MB_OK | MB_ICONEXCLAMATION;
constexpr UINT kInfo = MB_OK | MB_ICONINFORMATION;

class Database : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        openWindows();
        std::memset(&calldbx, 0, sizeof calldbx);
        std::memset(bildname, 0, sizeof bildname);
        setSuchtext("");
        recseek = 0;
        ende = 0;
    }
    void expectOneBox(const char* text, const char* caption, UINT type) {
        ASSERT_EQ(boxes.shown.size(), 1u) << "exactly one message";
        EXPECT_EQ(boxes.shown[0].text, text);
        EXPECT_EQ(boxes.shown[0].caption, caption);
        EXPECT_EQ(boxes.shown[0].type, type);
        EXPECT_EQ(boxes.shown[0].owner, nullptr) << "the directory's messages have no owner";
    }
    Folder folder;
    Boxes boxes;
};

TEST_F(Database, ClearRecordBlanksEveryFieldBeforeItsTerminator) {
    setCurrent(std::string(kRecord, 'x'));
    ClearRecord();
    std::string r = current();
    for (const auto& f : dbxfile::kFields) {
        EXPECT_EQ(r.substr(f.offset, f.capacity - 1), std::string(f.capacity - 1, ' '));
        EXPECT_EQ(r[f.offset + f.capacity - 1], '\0');
    }
    EXPECT_EQ(std::count(r.begin(), r.end(), '\0'), 13);
}

struct Lookup {
    const char* name;
    std::vector<std::string> records;
    std::string tail;  // a fragment after the records
    const char* search;
    int result;
    const std::string* expected;  // the current record afterwards; null: unchanged
    LONG cursor;
};

class CardLookup : public Database, public ::testing::WithParamInterface<Lookup> {};

TEST_P(CardLookup, FindsTheFirstWholeRecordWithExactlyThatCallsign) {
    const Lookup& c = GetParam();
    writeFile("quintara.dbx", join(c.records) + c.tail);
    const std::string before(kRecord, '\x7F');
    setCurrent(before);
    setSuchtext(c.search);
    EXPECT_EQ(readDbx(), c.result);
    EXPECT_EQ(current(), c.expected ? *c.expected : before) << "all 438 bytes, those after terminators too";
    EXPECT_EQ(recseek, c.cursor);
    if (c.result == 1) expectOneBox("Entry not found !", "-- INFO --", kInfo);
    else EXPECT_TRUE(boxes.shown.empty());
}

const std::string Unterminated = std::string(kRecord, 'Q');

INSTANTIATE_TEST_SUITE_P(Cases, CardLookup, ::testing::Values(
    Lookup{"first_of_duplicates", {B, A, A2}, "", "DL1ABC", 2, &A, 2 * 438},
    Lookup{"case_differs", {Lower}, "", "DL1ABC", 1, nullptr, 2 * 438},
    Lookup{"trailing_blank_differs", {Blank}, "", "DL1ABC", 1, nullptr, 2 * 438},
    Lookup{"blank_matches_blank", {A, Blank}, "", "DL1ABC ", 2, &Blank, 2 * 438},
    Lookup{"empty_callsign_matches_empty_text", {A, Empty}, "", "", 2, &Empty, 2 * 438},
    Lookup{"empty_file", {}, "", "DL1ABC", 1, nullptr, 438},
    Lookup{"file_of_437_bytes", {}, A.substr(0, 437), "DL1ABC", 1, nullptr, 438},
    Lookup{"fragment_is_never_a_hit", {B}, A.substr(0, 200), "DL1ABC", 1, nullptr, 2 * 438},
    Lookup{"no_zero_byte_compares_as_438_bytes", {Unterminated, C}, "", "QQQQQQQQQQQ", 1, nullptr, 3 * 438},
    Lookup{"hit_after_unterminated_record", {Unterminated, C}, "", "OE3QQQ", 2, &C, 2 * 438}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Database, CardLookupWithoutDatabaseSaysSoOnce) {
    setSuchtext("DL1ABC");
    EXPECT_EQ(readDbx(), 0);
    expectOneBox("Database not found !", "-- ERROR --", kError);
    EXPECT_EQ(current(), std::string(kRecord, '\0'));
}

TEST_F(Database, PictureLookupShowsTheButtonAndNamesTheFile) {
    writeFile("quintara.dbx", join({A, makeRecord("DL1ABCDEFG", "long"), B}));
    writeFile("dl1abc.jpg", "picture");
    writeFile("DL1ABCDE.PNG", "picture");
    writeFile("DL1ABCX.GIF", "not this one");
    setSuchtext("DL1ABC");
    ASSERT_EQ(readDbx(), 2);
    EXPECT_STREQ(bildname, "dl1abc.jpg") << "letters match without case";
    EXPECT_TRUE(pictureButtonShown());
    setSuchtext("DL1ABCDEFG");
    ASSERT_EQ(readDbx(), 2);
    EXPECT_STREQ(bildname, "DL1ABCDE.PNG") << "the first 8 characters of a longer callsign";
    setSuchtext("DK0XYZ");
    ASSERT_EQ(readDbx(), 2);
    EXPECT_FALSE(pictureButtonShown());
    EXPECT_STREQ(bildname, "DL1ABCDE.PNG") << "no picture: the name stays";
}

TEST_F(Database, PrefillLookupFillsTheEditFormSilently) {
    std::string full = makeRecord("DL1ABC", "Erika Mustermann", 'z');
    const char* texts[] = {"DL1ABC", "DA1OLD", "Erika Mustermann", "1.1.1970", "Hauptstr. 1", "12345", "Musterstadt",
                           "A01", "JO62QM", "030 123", "erika@example.org", "DL1ABC@DB0XYZ", "Notiz"};
    for (int f = 0; f < 13; ++f) setField(full, f, texts[f]);
    writeFile("quintara.dbx", join({B, full}));
    openEditForm();
    setSuchtext("DL1ABC");
    EXPECT_EQ(sucheEintrag(), 1);
    EXPECT_EQ(current(), full);
    for (int f = 0; f < 13; ++f) EXPECT_EQ(editField(201 + f), texts[f]) << "control " << 201 + f;
    setSuchtext("NOSUCH");
    EXPECT_EQ(sucheEintrag(), 0);
    EXPECT_EQ(current(), full) << "a miss leaves the current record";
    std::remove("quintara.dbx");
    EXPECT_EQ(sucheEintrag(), 0);
    EXPECT_TRUE(boxes.shown.empty()) << "the prefill never says anything";
}

std::string line(const std::string& call, const std::string& name) {
    std::string l = call;
    l.resize(std::max<size_t>(25, call.size()), ' ');
    return (l + name).substr(0, 65);
}

TEST_F(Database, ListingGivesOneLineAStationSortedByTheListBox) {
    writeFile("quintara.dbx", join({C, A, B, A2}) + Empty.substr(0, 30));
    leseList();
    // The fragment's line: its 30 bytes over the record before it, so its name is A2's.
    EXPECT_EQ(listLines(), (std::vector<std::string>{line("", "Second Erika"), line("DK0XYZ", "Hans Muster"),
                                                     line("DL1ABC", "Erika Mustermann"), line("DL1ABC", "Second Erika"),
                                                     line("OE3QQQ", "Anna Beispiel")}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Database, ListingOfAnUnterminatedCallsignStaysWithinItsLine) {
    writeFile("quintara.dbx", Unterminated);
    leseList();
    ASSERT_EQ(listLines().size(), 1u);
    EXPECT_EQ(listLines()[0], std::string(65, 'Q'));
}

TEST_F(Database, ListingOfEmptyOrMissingDatabase) {
    writeFile("quintara.dbx", "");
    leseList();
    EXPECT_TRUE(listLines().empty());
    EXPECT_TRUE(boxes.shown.empty());
    std::remove("quintara.dbx");
    leseList();
    EXPECT_TRUE(listLines().empty());
    expectOneBox("Database not found !", "-- ERROR --", kError);
}

TEST_F(Database, AppendWritesTheRecordUnchangedAndCreatesTheFile) {
    setCurrent(A);
    EXPECT_EQ(writeDbx(), 1);
    setCurrent(A2);
    EXPECT_EQ(writeDbx(), 1) << "a duplicate is appended all the same";
    EXPECT_EQ(readFile("quintara.dbx"), A + A2);
}

TEST_F(Database, AppendOverwritesATornFragmentSoRecordsStayOnTheGrid) {
    writeFile("quintara.dbx", A + B.substr(0, 123));
    setCurrent(C);
    EXPECT_EQ(writeDbx(), 1);
    EXPECT_EQ(readFile("quintara.dbx"), A + C);
}

TEST_F(Database, SaveReplacesTheFirstStationWithItsCallsignInPlace) {
    writeFile("quintara.dbx", join({B, A, A2, C}) + "frag");
    std::string changed = A;
    setField(changed, 9, "040 999");
    setCurrent(changed);
    EXPECT_EQ(editDbx(), 1);
    EXPECT_STREQ(suchtext, "DL1ABC");
    EXPECT_EQ(readFile("quintara.dbx"), join({B, changed, A2, C}) + "frag") << "length and order kept";
    EXPECT_EQ(recseek, 2 * 438);
}

TEST_F(Database, SaveOfANewCallsignAppendsAndWithoutDatabaseCreatesOne) {
    setCurrent(C);
    EXPECT_EQ(editDbx(), 1);
    EXPECT_EQ(readFile("quintara.dbx"), C);
    setCurrent(B);
    EXPECT_EQ(editDbx(), 1);
    EXPECT_EQ(readFile("quintara.dbx"), C + B);
    EXPECT_STREQ(suchtext, "DK0XYZ");
    EXPECT_TRUE(boxes.shown.empty());
}

struct Removal {
    const char* name;
    std::vector<std::string> records;
    std::string tail;
    const char* search;
    std::vector<std::string> left;  // empty: no database file afterwards
};

class Deletion : public Database, public ::testing::WithParamInterface<Removal> {};

TEST_P(Deletion, KeepsEveryOtherWholeRecordInOrder) {
    const Removal& c = GetParam();
    writeFile("quintara.dbx", join(c.records) + c.tail);
    writeFile("temp.dbx", "left by an interrupted deletion");
    setCurrent(std::string(kRecord, '\x7F'));
    setSuchtext(c.search);
    EXPECT_EQ(deleteDbx(), 1);
    if (c.left.empty()) EXPECT_FALSE(exists("quintara.dbx"));
    else EXPECT_EQ(readFile("quintara.dbx"), join(c.left));
    EXPECT_FALSE(exists("temp.dbx"));
    EXPECT_EQ(current(), c.records.back()) << "the old file's last whole record, kept or not";
    EXPECT_EQ(ende, 1);
    EXPECT_EQ(recseek, static_cast<LONG>(438 * (c.records.size() + 1)));
    EXPECT_TRUE(boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Deletion, ::testing::Values(
    Removal{"every_duplicate", {A, B, A2, C}, "", "DL1ABC", {B, C}},
    Removal{"absent_callsign_rewrites_the_same", {A, B, C}, "", "XX9XX", {A, B, C}},
    Removal{"fragment_dropped", {A, B}, C.substr(0, 50), "DL1ABC", {B}},
    Removal{"empty_text_removes_only_empty_callsigns", {A, Empty, B}, "", "", {A, B}},
    Removal{"case_and_blanks_matter", {A, Lower, Blank}, "", "DL1ABC", {Lower, Blank}},
    Removal{"the_only_station", {A}, "", "DL1ABC", {}},
    Removal{"every_station", {A, A2}, "", "DL1ABC", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Database, DeletionWithoutDatabaseChangesNothing) {
    setCurrent(A);
    setSuchtext("DL1ABC");
    recseek = 5;
    EXPECT_EQ(deleteDbx(), 0);
    EXPECT_FALSE(exists("quintara.dbx"));
    EXPECT_EQ(current(), A);
    EXPECT_EQ(recseek, 5);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Database, DeletionOfAnEmptyDirectoryLeavesTheCurrentRecord) {
    writeFile("quintara.dbx", "");
    setCurrent(A);
    setSuchtext("DL1ABC");
    EXPECT_EQ(deleteDbx(), 1);
    EXPECT_FALSE(exists("quintara.dbx"));
    EXPECT_EQ(current(), A);
}

TEST_F(Database, DeletionKeepsTheFilesPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps no permission bits on a file: its access comes from the folder's inherited "
                    "rights, which temp.dbx inherits as well";
#endif
    writeFile("quintara.dbx", A + B);
    chmod("quintara.dbx", 0640);
    setSuchtext("DL1ABC");
    ASSERT_EQ(deleteDbx(), 1);
    struct stat st {};
    ASSERT_EQ(stat("quintara.dbx", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

struct MergeCase {
    const char* name;
    std::vector<std::string> stored;
    std::string storedTail;
    std::vector<std::string> updates;
    std::string updateTail;
    std::vector<std::string> after;
    std::string afterTail;
    const std::string* current;  // null: unchanged
};

class UpdateMerge : public Database, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(UpdateMerge, ReplacesTheFirstStoredStationOrAppends) {
    const MergeCase& c = GetParam();
    writeFile("quintara.dbx", join(c.stored) + c.storedTail);
    const std::string update = join(c.updates) + c.updateTail;
    writeFile("quintara.upd", update);
    const std::string before(kRecord, '\x7F');
    setCurrent(before);
    EXPECT_EQ(updateDbx(), 1);
    EXPECT_EQ(readFile("quintara.dbx"), join(c.after) + c.afterTail);
    EXPECT_EQ(readFile("quintara.upd"), update) << "the update file is never changed";
    EXPECT_EQ(current(), c.current ? *c.current : before);
    EXPECT_TRUE(boxes.shown.empty());
    const std::vector<std::string> told = dbxfile::takeNotices();
    EXPECT_EQ(told.size(), c.updateTail.empty() ? 0u : 1u)
        << "a fragment not merged is said, in the report of the merge's success: " << ::testing::PrintToString(told);
}

const std::string A3 = makeRecord("DL1ABC", "Third Erika", 'h');
const std::string N1 = makeRecord("DO1NEW", "New One", 'i');
const std::string N2 = makeRecord("DO1NEW", "New Two", 'j');

INSTANTIATE_TEST_SUITE_P(Cases, UpdateMerge, ::testing::Values(
    MergeCase{"empty_update", {A, B}, "", {}, "", {A, B}, "", nullptr},
    MergeCase{"new_station_appended_and_current", {A, B}, "", {N1}, "", {A, B, N1}, "", &N1},
    MergeCase{"changed_station_in_place", {A, B, A2}, "", {A3}, "", {A3, B, A2}, "", nullptr},
    MergeCase{"same_new_callsign_twice", {A}, "", {N1, N2}, "", {A, N2}, "", &N1},
    MergeCase{"later_update_wins", {A, B}, "", {A2, A3}, "", {A3, B}, "", nullptr},
    MergeCase{"update_fragment_not_merged", {A}, "", {N1}, B.substr(0, 300), {A, N1}, "", &N1},
    MergeCase{"only_a_fragment", {A}, "", {}, N1.substr(0, 10), {A}, "", nullptr},
    MergeCase{"stored_fragment_overwritten_by_append", {A}, "xyz", {N1}, "", {A, N1}, "", &N1},
    MergeCase{"stored_fragment_kept_by_replace", {A}, "xyz", {A2}, "", {A2}, "xyz", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Database, UpdateWithoutUpdateFileOrDatabaseSaysSoOnce) {
    writeFile("quintara.dbx", A);
    EXPECT_EQ(updateDbx(), 0);
    expectOneBox("Update-File not found", "-- ERROR --", kError);
    boxes.shown.clear();
    std::remove("quintara.dbx");
    for (const std::string& update : {N1 + B, N1.substr(0, 10)}) {
        boxes.shown.clear();
        writeFile("quintara.upd", update);
        EXPECT_EQ(updateDbx(), 0);
        expectOneBox("Database not found !", "-- ERROR --", kError);
        EXPECT_FALSE(exists("quintara.dbx"));
    }
}

}  // namespace
