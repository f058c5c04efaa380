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
    EXPECT_EQ(boxes.shown[0].caption, "-- INFO --") << "the listing was done";
    EXPECT_TRUE(has(boxes.shown[0].text, "quintara.jnl in " + folder.path() + " did not fit")) << boxes.shown[0].text;
    EXPECT_EQ(readFile(thesis), "three years of work");
    EXPECT_EQ(readFile(dbxfile::kDatabase), Erika + Hans);
    EXPECT_EQ(listLines().size(), 2u);
    std::remove(thesis.c_str());
}

// What the file work tells beside an operation (here: a journal of an earlier release, refused
// when the operation takes the folder) goes below the operation's own message, in its box. An
// operation that was done and has no message of its own gives it under "-- INFO --"; one that
// failed, under its failure.
enum class Operation { LookupFound, LookupMissed, Save, Delete, Update, List };

struct Told {
    const char* name;
    Operation operation;
    bool withDatabase;
    const char* message;  // the operation's own, "" when it has none
    const char* caption;
    UINT type;
};

constexpr UINT kInformation = MB_OK | MB_ICONINFORMATION;
constexpr UINT kExclamation = MB_OK | MB_ICONEXCLAMATION;

class NoticeBoxes : public Folders, public ::testing::WithParamInterface<Told> {
protected:
    void plantJournal() { writeFile(dbxfile::kJournal, journalNaming(folder.path() + "/elsewhere.dbx")); }
    // Runs the operation with the journal planted just before it; the boxes it showed.
    std::vector<Box> run(const Told& c) {
        if (c.operation == Operation::List) plantJournal();
        start({Erika, Hans}, c.withDatabase);
        if (c.operation == Operation::List) return boxes.shown;
        writeFile(dbxfile::kUpdate, Anna);
        boxes.shown.clear();
        switch (c.operation) {
            case Operation::LookupFound: plantJournal(); search("DL1ABC", false); break;
            case Operation::LookupMissed: plantJournal(); search("XX9XX", false); break;
            case Operation::Save: {
                HWND form = openEdit();
                plantJournal();
                SetDlgItemText(form, IDC_CALL, "DO1NEW");
                win16::click(GetDlgItem(form, IDC_EDITOK));
                pump();
                break;
            }
            case Operation::Delete:
                pick("DL1ABC");
                plantJournal();
                boxes.answer = IDYES;
                RunCommand(IDM_DELETE);
                pump();
                if (!boxes.shown.empty()) boxes.shown.erase(boxes.shown.begin());  // the question
                break;
            case Operation::Update: plantJournal(); update(); break;
            case Operation::List: break;
        }
        return boxes.shown;
    }
};

TEST_P(NoticeBoxes, GoBelowTheOperationsOwnMessageInOneBox) {
    const Told& c = GetParam();
    const std::vector<Box> shown = run(c);
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
    EXPECT_EQ(shown[0].caption, c.caption);
    EXPECT_EQ(shown[0].type, c.type);
    EXPECT_EQ(shown[0].owner, nullptr);
    const std::string first = *c.message ? std::string(c.message) + "\n\n" : "";
    EXPECT_TRUE(shown[0].text.starts_with(first + "quintara.jnl in " + folder.path() + " did not fit"))
        << shown[0].text;
    EXPECT_FALSE(exists(dbxfile::kJournal)) << "moved aside";
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeBoxes, ::testing::Values(
    Told{"lookup_found", Operation::LookupFound, true, "", "-- INFO --", kInformation},
    Told{"lookup_not_found", Operation::LookupMissed, true, "Entry not found !", "-- INFO --", kInformation},
    Told{"lookup_without_directory", Operation::LookupFound, false, "Database not found !", "-- ERROR --",
         kExclamation},
    Told{"save", Operation::Save, true, "", "-- INFO --", kInformation},
    Told{"delete", Operation::Delete, true, "", "-- INFO --", kInformation},
    Told{"update", Operation::Update, true, "Update successful !", "--- INFO ---", kExclamation},
    Told{"update_without_directory", Operation::Update, false, "Database not found !", "-- ERROR --", kExclamation},
    Told{"list", Operation::List, true, "", "-- INFO --", kInformation},
    Told{"list_without_directory", Operation::List, false, "Database not found !", "-- ERROR --", kExclamation}),
    [](const auto& info) { return std::string(info.param.name); });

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
