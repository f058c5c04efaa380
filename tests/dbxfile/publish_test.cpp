// Files of records written whole (a new directory among them), and a station file's size as the
// operations open it: what is written, what a stop or a failure leaves, and what stands in the way.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "dbxfile/dbxfile.h"
#include "support/station_files.h"

namespace {

namespace fs = std::filesystem;
using namespace dbxtest;

// The same index gives the same bytes each time, so what a maker wrote can be compared with what
// recordsUpTo builds.
std::string recordOf(std::uint32_t index) { return makeRecord("DL" + std::to_string(index), "Name"); }

// Makes the index's record, or stops at `stopAt`.
dbxfile::RecordMaker makerUpTo(std::uint32_t stopAt = UINT32_MAX) {
    // `stopAt` is captured by value, since the maker is called after this function has returned.
    // The default, UINT32_MAX, lies beyond every count used here, so such a maker never stops.
    return [stopAt](std::uint32_t index, char* out, std::string* why) {
        if (index == stopAt) {
            *why = "row " + std::to_string(index) + " changed";
            return false;
        }
        const std::string record = recordOf(index);
        // Copies the record's bytes alone, with no terminating null: `out` is a slot in a run of
        // records, not a string.
        std::copy(record.begin(), record.end(), out);
        return true;
    };
}

// `count` is exclusive: recordsUpTo(2) holds DL0 and DL1.
std::string recordsUpTo(std::uint32_t count) {
    std::string all;
    for (std::uint32_t i = 0; i < count; ++i) all += recordOf(i);
    return all;
}

// The folder's names, but the lock file that any operation makes.
std::set<std::string> names() {
    std::set<std::string> all;
    // A temporary file or a journal left behind stays in the set, so comparing it with the
    // expected names also proves that nothing was left over.
    for (const fs::directory_entry& e : fs::directory_iterator("."))
        if (e.path().filename() != dbxfile::kLockFile) all.insert(e.path().filename().string());
    return all;
}

class PublishTest : public ::testing::Test {
protected:
    // Notices outlive the operation that raised them; taking them here keeps them from turning up
    // in a later test of the same process.
    void TearDown() override { dbxfile::takeNotices(); }
    Folder folder;
};

TEST_F(PublishTest, WritesEveryRecordInOrderAcrossPieces) {
    // 5000 is 2048 + 2048 + 904, so the last piece is a partly filled one.
    constexpr std::uint32_t kCount = 5000;  // more than two pieces of 2048
    const dbxfile::Publication published = dbxfile::publishDirectory(kCount, makerUpTo());
    EXPECT_EQ(published.status, dbxfile::Status::Done);
    EXPECT_EQ(published.failure, "");
    EXPECT_EQ(readFile(dbxfile::kDatabase), recordsUpTo(kCount));
    EXPECT_EQ(names(), std::set<std::string>{dbxfile::kDatabase});
}

TEST_F(PublishTest, RemovesWhatAnEarlierWriterLeftBesideIt) {
    writeFile(".quintara.dbx.Ab12Cd", "half of an earlier import");
    ASSERT_EQ(dbxfile::publishDirectory(1, makerUpTo()).status, dbxfile::Status::Done);
    EXPECT_EQ(names(), std::set<std::string>{dbxfile::kDatabase});
}

TEST_F(PublishTest, NeverWritesPastAJournalInTheWay) {
    fs::create_directory(dbxfile::kJournal);  // no journal: it can be neither undone nor moved aside
    const dbxfile::Publication published = dbxfile::publishDirectory(3, makerUpTo());
    EXPECT_EQ(published.status, dbxfile::Status::Refused);
    EXPECT_EQ(published.failure, "nothing was written");
    EXPECT_FALSE(exists(dbxfile::kDatabase));
    std::string notices;
    // Joined into one text, so that the check below holds whichever notice names the journal.
    for (const std::string& notice : dbxfile::takeNotices()) notices += notice + "\n";
    EXPECT_NE(notices.find(dbxfile::kJournal), std::string::npos) << notices;
}

TEST_F(PublishTest, AStoppedDirectoryIsNeverWrittenAtAll) {
    // Record 3000 falls in the second piece (2048 to 4095): the maker stops after a full piece has
    // already been made, and still no file may remain.
    const dbxfile::Publication published = dbxfile::publishDirectory(4000, makerUpTo(3000));
    EXPECT_EQ(published.status, dbxfile::Status::Refused);
    EXPECT_EQ(published.failure, "row 3000 changed; nothing was written");
    EXPECT_EQ(names(), std::set<std::string>{});  // neither the directory nor a temporary file
}

TEST_F(PublishTest, AStoppedFileLeavesTheOneThereAsItWas) {
    // Record 7 differs from record 0, which the maker gives first, so even a write that began and
    // then stopped would show.
    writeFile(dbxfile::kUpdate, recordOf(7));
    const dbxfile::Publication published = dbxfile::writeRecordsWhole(dbxfile::kUpdate, 10, makerUpTo(9));
    EXPECT_EQ(published.status, dbxfile::Status::Refused);
    EXPECT_EQ(readFile(dbxfile::kUpdate), recordOf(7));
    EXPECT_EQ(names(), std::set<std::string>{dbxfile::kUpdate});
}

TEST_F(PublishTest, ReplacesTheFileThereWhole) {
    // The new file's two records equal the old file's first two. Only the length tells them apart:
    // writing over the start without dropping the other seven would fail here.
    writeFile(dbxfile::kUpdate, recordsUpTo(9));
    ASSERT_EQ(dbxfile::writeRecordsWhole(dbxfile::kUpdate, 2, makerUpTo()).status, dbxfile::Status::Done);
    EXPECT_EQ(readFile(dbxfile::kUpdate), recordsUpTo(2));
}

TEST_F(PublishTest, AFileThatCannotBeWrittenSaysWhy) {
    // A folder under the target's name makes the write fail with EISDIR, whose system text the
    // failure must carry.
    fs::create_directory(dbxfile::kUpdate);
    const dbxfile::Publication published = dbxfile::writeRecordsWhole(dbxfile::kUpdate, 1, makerUpTo());
    EXPECT_EQ(published.status, dbxfile::Status::WriteFailed);
    EXPECT_EQ(published.failure, std::string("cannot write ") + dbxfile::kUpdate + ": " + std::strerror(EISDIR));
    EXPECT_TRUE(fs::is_directory(dbxfile::kUpdate));
}

TEST_F(PublishTest, SizeIsTheLengthAndItsWholeRecords) {
    // The four bytes of "frag" count in `bytes` but make no whole record, so wholeRecords() stays
    // 2.
    writeFile(dbxfile::kDatabase, recordsUpTo(2) + "frag");
    const dbxfile::StationFileSize size = dbxfile::stationFileSize(dbxfile::kDatabase);
    EXPECT_EQ(size.status, dbxfile::Status::Done);
    EXPECT_EQ(size.bytes, static_cast<std::int64_t>(2 * kRecord + 4));
    EXPECT_EQ(size.wholeRecords(), 2);
}

TEST_F(PublishTest, SizeOfWhatIsNoStationFile) {
    // Checked first, while nothing has the directory's name; the FIFO made below takes that name.
    EXPECT_EQ(dbxfile::stationFileSize(dbxfile::kDatabase).status, dbxfile::Status::NoFile);
    fs::create_directory(dbxfile::kUpdate);
    const dbxfile::StationFileSize folderSize = dbxfile::stationFileSize(dbxfile::kUpdate);
    EXPECT_NE(folderSize.status, dbxfile::Status::Done);
    EXPECT_EQ(folderSize.bytes, 0);
#ifndef _WIN32
    // A FIFO without a writer: the size is not waited for.
    ASSERT_EQ(mkfifo(dbxfile::kDatabase, 0600), 0);
    // A plain blocking open for reading would wait here for a writer that never comes, so a
    // regression shows as a hanging test rather than a failed check.
    const dbxfile::StationFileSize fifoSize = dbxfile::stationFileSize(dbxfile::kDatabase);
    EXPECT_EQ(fifoSize.status, dbxfile::Status::Refused);
    EXPECT_EQ(fifoSize.bytes, 0);
#endif
}

}  // namespace
