// An update file that another program writes to while the Update command merges it. The merge
// reads the update file twice, first for its callsigns, then for its records, and reads the
// directory in between: the change is made there, just before the directory's first read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "read_watch.h"
#include "support/dbx_fixture.h"

namespace {

using namespace dbxtest;

const std::string A = makeRecord("DL1ABC", "Erika Mustermann", 'a');
const std::string B = makeRecord("DK0XYZ", "Hans Muster", 'b');
const std::string A2 = makeRecord("DL1ABC", "Erika Changed", 'c');
const std::string A3 = makeRecord("DL1ABC", "Erika Rewritten", 'd');
const std::string N1 = makeRecord("DO1NEW", "New One", 'e');
const std::string Other = makeRecord("OE3QQQ", "Written meanwhile", 'f');
const std::string OtherToo = makeRecord("OE3QQQ", "Written meanwhile too", 'g');

void writeAt(const std::string& path, std::size_t at, const std::string& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Change {
    const char* name;
    void (*meanwhile)();  // what another program does to "quintara.upd" between the two readings
    int result;
    std::string after;   // the directory afterwards
    const char* notice;  // what the merge tells, in part; null: nothing
};

class ChangingUpdate : public ::testing::TestWithParam<Change> {
protected:
    void SetUp() override { openWindows(); }
    Folder folder;
    Boxes boxes;
};

// The update file holds A2 and N1 when the merge begins; the directory A and B.
TEST_P(ChangingUpdate, MergesWhatTheFirstReadingSawOrNothing) {
    const Change& c = GetParam();
    const std::string directory = A + B;
    writeFile("quintara.dbx", directory);
    writeFile("quintara.upd", A2 + N1);
    readwatch::beforeFirstReadOf("quintara.dbx", c.meanwhile);
    EXPECT_EQ(updateDbx(), c.result);
    ASSERT_TRUE(readwatch::ran()) << "the change came between the two readings";
    EXPECT_EQ(readFile("quintara.dbx"), c.after);
    EXPECT_FALSE(exists("quintara.jnl"));
    if (!c.notice) {
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_FALSE(dbxfile::noticesPending());
        return;
    }
    std::string told;
    if (c.result == 0) {
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, "-- ERROR --");
        told = boxes.shown[0].text;
        EXPECT_TRUE(told.starts_with("Database could not be written !\n\nquintara.upd in ")) << told;
    } else {
        EXPECT_TRUE(boxes.shown.empty()) << "the report of the merge's success says the rest";
        ASSERT_TRUE(dbxfile::noticesPending());
        told = dbxfile::takeNotices().front();
    }
    EXPECT_NE(told.find(c.notice), std::string::npos) << told;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangingUpdate, ::testing::Values(
    Change{"a_new_station_appended",
           [] { std::ofstream("quintara.upd", std::ios::binary | std::ios::app) << Other; },
           1, A2 + B + N1, "grew while it was merged: the 2 stations it held when the merge began were merged"},
    Change{"a_fragment_appended",
           [] { std::ofstream("quintara.upd", std::ios::binary | std::ios::app) << Other.substr(0, 100); },
           1, A2 + B + N1, "grew while it was merged"},
    Change{"a_station_replaced_by_another",
           [] { writeAt("quintara.upd", kRecord, Other); },
           0, A + B, "changed while it was merged: nothing was merged"},
    Change{"the_first_station_replaced_by_another",
           [] { writeAt("quintara.upd", 0, Other + OtherToo); },
           0, A + B, "changed while it was merged: nothing was merged"},
    Change{"cut_short",
           [] { std::filesystem::resize_file("quintara.upd", kRecord); },
           0, A + B, "changed while it was merged: nothing was merged"},
    Change{"a_station_rewritten_under_its_callsign",
           [] { writeAt("quintara.upd", 0, A3); },
           1, A3 + B + N1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
