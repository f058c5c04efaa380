// A station folder from someone else, through the program's windows: a journal that names a file
// elsewhere or does not fit the directory, something that is no journal under its name, a FIFO
// as the directory, and directories at and past the largest size the record offsets reach. The
// program says what it found in a message box, and nothing outside "quintara.dbx" changes.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "support/journals.h"
#include "dbxfile/dbxfile.h"
#include "dbxfile/journal.h"
#include "program_fixture.h"
#include "resources/resource.h"

namespace {

using namespace dbxtest;
using namespace programtest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Folders : public Program {
protected:
    // The edit form opened empty, a callsign typed into it and OK clicked: the form.
    HWND saveNew(const char* call) {
        HWND form = openEdit();
        SetDlgItemText(form, IDC_CALL, call);
        win16::click(GetDlgItem(form, IDC_EDITOK));
        pump();
        return form;
    }
    void update() {
        RunCommand(IDM_UPDATE);  // Database, Update
        pump();
    }
    std::int64_t directorySize() {
        std::error_code error;
        const auto size = std::filesystem::file_size(dbxfile::kDatabase, error);
        return error ? -1 : static_cast<std::int64_t>(size);
    }
};

// Started beside a journal of an earlier release that names a file elsewhere: the file is not
// touched, the journal goes aside, and the program says so before it lists the stations.
TEST_F(Folders, AJournalNamingAFileElsewhereIsSaidAndTouchesNothing) {
    const std::string thesis = "../thesis-" + std::filesystem::path(folder.path()).filename().string();
    writeFile(thesis, "three years of work");
    writeFile(dbxfile::kJournal, journalNaming(folder.path() + "/" + thesis));
    start({Erika, Hans});
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "-- ERROR --");
    EXPECT_TRUE(has(boxes.shown[0].text, "quintara.jnl in " + folder.path() + " did not fit")) << boxes.shown[0].text;
    EXPECT_EQ(readFile(thesis), "three years of work");
    EXPECT_EQ(readFile(dbxfile::kDatabase), Erika + Hans);
    EXPECT_EQ(listLines().size(), 2u);
    std::remove(thesis.c_str());
}

// A crash left a journal, then a backup was copied over the directory: the backup stays whole.
TEST_F(Folders, AJournalThatDoesNotFitLeavesARestoredBackupWhole) {
    writeFile(dbxfile::kDatabase, Erika);
    leaveJournal({{0, Erika, station("DL1ABC", "Changed")}});
    const std::string backup = Erika + Hans + Anna;
    std::ofstream(dbxfile::kDatabase, std::ios::binary | std::ios::trunc) << backup;  // copied over: the same file
    start({}, false);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(has(boxes.shown[0].text, "did not fit quintara.dbx as it is now")) << boxes.shown[0].text;
    EXPECT_EQ(readFile(dbxfile::kDatabase), backup);
    EXPECT_EQ(listLines().size(), 3u);
}

// A journal says the directory did not exist before its change, which was cut short, and names
// stations the directory holds: the program's start does not remove them. The file goes aside
// under a name that says so, the box says where, and the folder takes new stations.
TEST_F(Folders, ARollbackThatWouldRemoveStationsMovesThemAsideAndSaysSo) {
    leaveJournal({{0, "", Erika + Hans + Anna}});
    writeFile(dbxfile::kDatabase, Erika + Hans);
    start({}, false);
    std::string said;
    for (const auto& box : boxes.shown) said += box.text + "\n";
    EXPECT_TRUE(has(said, "moved aside as quintara.dbx.rolled-back")) << said;
    EXPECT_TRUE(has(said, "2 stations")) << said;
    EXPECT_EQ(readFile(dbxfile::kRolledBack), Erika + Hans);
    EXPECT_FALSE(exists(dbxfile::kDatabase));
    EXPECT_FALSE(exists(dbxfile::kJournal));
    saveNew("DL9NEW");
    EXPECT_EQ(readFile(dbxfile::kDatabase).size(), kRecord);
    EXPECT_EQ(readFile(dbxfile::kRolledBack), Erika + Hans);
}

// Something under the journal's name that is no journal: every change is refused with a word on
// why, and the form keeps what was typed.
TEST_F(Folders, SomethingUnderTheJournalsNameBlocksEveryChange) {
    std::filesystem::create_directory(dbxfile::kJournal);
    writeFile(dbxfile::kUpdate, Anna);
    start({Erika, Hans});
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(has(boxes.shown[0].text, "quintara.jnl in " + folder.path() + " is a directory"))
        << boxes.shown[0].text;
    boxes.shown.clear();
    HWND form = saveNew("DO1NEW");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.starts_with("Database could not be written !\n\nquintara.jnl in "))
        << boxes.shown[0].text;
    EXPECT_TRUE(IsWindow(form));
    win16::click(GetDlgItem(form, IDC_EDITCANCEL));
    pump();
    boxes.shown.clear();
    update();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_TRUE(has(boxes.shown[0].text, "quintara.jnl")) << boxes.shown[0].text;
    EXPECT_EQ(readFile(dbxfile::kDatabase), Erika + Hans);
}

// A FIFO as the directory never holds the program: it starts, and says what it found.
TEST_F(Folders, AFifoAsTheDirectoryIsSaidAndNeverHoldsTheProgram) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFO that a folder can hold";
#else
    ASSERT_EQ(mkfifo(dbxfile::kDatabase, 0644), 0);
    start({}, false);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "quintara.dbx in " + folder.path() + " is a FIFO, not a plain file: it is neither read nor written");
    EXPECT_TRUE(listLines().empty());
    boxes.shown.clear();
    search("DL1ABC", false);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(has(boxes.shown[0].text, "is a FIFO")) << boxes.shown[0].text;
#endif
}

// At the largest size the offsets reach, a new station is refused before anything is written;
// past it (a directory made elsewhere) nothing is changed at all.
TEST_F(Folders, TheLargestDirectoriesTakeNoMoreAndPastThemNothingChanges) {
    writeFile(dbxfile::kUpdate, Anna);
    start({Erika, Hans});
    std::filesystem::resize_file(dbxfile::kDatabase, dbxfile::kLargestWhole);  // grown by another program
    HWND form = saveNew("DO1NEW");
    ASSERT_EQ(boxes.texts().size(), 1u) << ::testing::PrintToString(boxes.texts());
    EXPECT_TRUE(boxes.shown[0].text.starts_with("Database could not be written !\n\nquintara.dbx in "));
    EXPECT_TRUE(has(boxes.shown[0].text, "would pass the largest size its record offsets reach"));
    EXPECT_TRUE(IsWindow(form));
    EXPECT_EQ(directorySize(), dbxfile::kLargestWhole);
    win16::click(GetDlgItem(form, IDC_EDITCANCEL));
    pump();
    boxes.shown.clear();
    std::filesystem::resize_file(dbxfile::kDatabase, dbxfile::kLargestLength + 1000);
    update();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_TRUE(has(boxes.shown[0].text, "no change is made to it")) << boxes.shown[0].text;
    EXPECT_EQ(directorySize(), dbxfile::kLargestLength + 1000);
    std::string first(2 * kRecord, '\0');
    std::ifstream(dbxfile::kDatabase, std::ios::binary).read(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_EQ(first, Erika + Hans);
}

}  // namespace
