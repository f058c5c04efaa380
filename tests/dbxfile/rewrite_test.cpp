// The deletion's rewrite: records kept where they were read and records kept from elsewhere,
// in any mix and across the blocks it reads, reach the new directory in the order kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbxfile/dbxfile.h"
#include "support/station_files.h"

namespace {

using namespace dbxtest;

TEST(Rewrite, KeepsRecordsInTheirOrderWhereverTheyLie) {
    Folder folder;
    constexpr int kRecords = 5000;  // more than two blocks of 2,048
    std::vector<std::string> stored;
    for (int i = 0; i < kRecords; ++i) stored.push_back(makeRecord("DL" + std::to_string(i), "Name", 'x'));
    writeFile(dbxfile::kDatabase, join(stored) + "fragment");

    std::string expected;
    {
        dbxfile::Rewrite rewrite;
        ASSERT_EQ(rewrite.begin(), dbxfile::Status::Done);
        const char* record = nullptr;
        const char* previous = nullptr;  // from the call before: still as it was read
        char copy[dbxfile::kRecordSize];
        for (int i = 0; rewrite.next(&record); ++i) {
            ASSERT_EQ(std::string(record, dbxfile::kRecordSize), stored[i]);
            if (i % 7 == 3) {  // left out
            } else if (i % 11 == 5) {  // a changed copy, as the program keeps its records
                std::string changed = stored[i];
                setField(changed, 2, "Changed");
                std::copy(changed.begin(), changed.end(), copy);
                ASSERT_EQ(rewrite.keep(copy), dbxfile::Status::Done);
                expected += changed;
            } else if ((i % 13 == 6 || i % 2048 == 0) && previous) {  // the one before again
                ASSERT_EQ(rewrite.keep(previous), dbxfile::Status::Done);
                expected += stored[i - 1];
            } else {
                ASSERT_EQ(rewrite.keep(record), dbxfile::Status::Done);
                expected += stored[i];
            }
            previous = record;
        }
        ASSERT_EQ(rewrite.commit(), dbxfile::Status::Done);
    }
    EXPECT_EQ(readFile(dbxfile::kDatabase), expected);
    EXPECT_FALSE(exists(dbxfile::kTemp));
}

}  // namespace
