// The main window's commands: delete, update, picture, help, info and exit, as the menu and
// the buttons give them.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program_fixture.h"
#include "resources/resource.h"
#ifdef _WIN32
#include "windows/web_page_opener.h"
#endif

namespace {

using namespace dbxtest;
using namespace programtest;

// Posts the command instead of sending it, so nothing has happened when this returns: the message
// waits in the queue until pump() or MessageLoop() takes it out. The exit test relies on that, and
// other callers have to pump themselves.
void command(UINT id) {
    PostMessage(hWndMain, WM_COMMAND, id, 0);
}

class Commands : public Program {
protected:
    // Goes by way of the menu and pumps before it returns, so a test can read boxes, files and
    // windows on the next line. A command that asks a question needs boxes.answer set beforehand.
    void choose(UINT id) {
        win16::chooseMenuItem(hWndMain, id);
        pump();
    }
};

// Erika is stored twice, first and last, so the test shows that delete takes out each record with
// the callsign, not just the first: four records become two, 2 * 438 = 876 bytes.
TEST_F(Commands, DeleteAnsweredYesRemovesTheStationEverywhere) {
    boxes.answer = IDYES;
    start({Erika, Hans, Anna, Erika});
    pick("DL1ABC");
    // Kept to tell a rebuilt list from the same one: a rebuild makes a new window, so lDlg
    // changes.
    HWND oldList = lDlg;
    choose(40);
    ASSERT_GE(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Call DL1ABC really delete ?");
    EXPECT_EQ(boxes.shown[0].caption, "WARNING");
    EXPECT_EQ(boxes.shown[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL));
    EXPECT_EQ(boxes.shown[0].owner, hWndMain);
    EXPECT_EQ(readFile("quintara.dbx"), Hans + Anna) << "the others, in their order";
    EXPECT_NE(lDlg, oldList) << "a fresh list";
    EXPECT_EQ(listLines().size(), 2u);
    EXPECT_EQ(del_yesno, IDYES);
    EXPECT_EQ(current(), Erika) << "the old file's last record, shown at the next repaint";
    // The card is drawn only on a repaint, so one is forced before the colours on it are counted.
    InvalidateRect(hWndMain, nullptr, TRUE);
    pump();
    EXPECT_GT(count(kRed, 110, 15, 225, 40), 30);
}

// The answer stays in del_yesno after the box has closed. The next pick uses it up, blanking the
// card and setting it back to 0, and the pick after that looks up normally.
TEST_F(Commands, DeleteAnsweredNoChangesNothingAndTheNextClickBlanksTheCard) {
    boxes.answer = IDNO;
    start({Erika, Hans});
    pick("DL1ABC");
    HWND oldList = lDlg;
    choose(40);
    EXPECT_EQ(readFile("quintara.dbx"), Erika + Hans);
    EXPECT_EQ(lDlg, oldList) << "the list is not rebuilt";
    EXPECT_EQ(del_yesno, IDNO);
#ifdef _WIN32
    GTEST_SKIP() << "Windows gives the activation back to the box's owner, the main window, when the box "
                    "closes: the click that picks a line first gives the list the focus again, and the program "
                    "takes that notification for the next pick";
#endif
    pick("DK0XYZ");
    std::string blank(kRecord, ' ');
    // A blank record is spaces with a zero in the last byte of each field: one at offset 100 with
    // capacity 20 would have it at byte 119.
    for (const auto& f : dbxfile::kFields) blank[f.offset + f.capacity - 1] = '\0';
    EXPECT_EQ(current(), blank) << "blank boxes instead of the lookup";
    EXPECT_EQ(del_yesno, 0);
    EXPECT_EQ(count(kBlue, 110, 45, 390, 70), 0);
    pick("DK0XYZ");
    EXPECT_EQ(current(), Hans) << "only once: a click on the same line again looks it up";
}

// Nothing is picked, so the callsign in the question is empty and the spaces on either side of it
// meet. Even a yes then matches no record.
TEST_F(Commands, DeleteWithoutSearchTextAsksWithTwoSpaces) {
    boxes.answer = IDYES;
    start({Erika});
    choose(40);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown[0].text, "Call  really delete ?");
    EXPECT_EQ(readFile("quintara.dbx"), Erika) << "no station with an empty callsign";
}

TEST_F(Commands, UpdateMergesAndSaysSo) {
    start({Erika, Hans});
    std::string changed = Hans;
    // Only the field at offset 9 changes. The callsign stays that of Hans, so the merge writes
    // this record over his, in second place, while DO1NEW matches nothing and goes to the end.
    setField(changed, 9, "069 777");
    const std::string added = station("DO1NEW", "New Station");
    writeFile("quintara.upd", changed + added);
    HWND oldList = lDlg;
    choose(80);
    ASSERT_EQ(boxes.texts(), (std::vector<std::string>{"Update successful !"}));
    EXPECT_EQ(boxes.shown[0].caption, "--- INFO ---");
    EXPECT_EQ(boxes.shown[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes.shown[0].owner, nullptr);
    EXPECT_EQ(readFile("quintara.dbx"), Erika + changed + added);
    EXPECT_NE(lDlg, oldList);
    EXPECT_EQ(listLines().size(), 3u);
    EXPECT_EQ(current(), added);
}

TEST_F(Commands, UpdateWithoutUpdateFileOrDatabaseSaysOnlyThat) {
    start({Erika});
    HWND oldList = lDlg;
    choose(80);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Update-File not found"}));
    EXPECT_EQ(lDlg, oldList) << "the list is not rebuilt";
    // Removed only after the start, so the list from before is still open and its handle can show
    // that the failed update left it alone.
    std::remove("quintara.dbx");
    writeFile("quintara.upd", Hans);
    boxes.shown.clear();
    choose(80);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Database not found !"}));
    EXPECT_EQ(lDlg, oldList);
}

// A fragment at the end of the update file, the beginning of a station never written whole,
// is not merged, and the report says so below its message. An update file that is only a
// fragment is no empty one: without a directory, the directory is not found.
struct FragmentUpdate {
    // Becomes the end of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    bool withDatabase;
    std::string update;
    // The word FOLDER stands for the test's own folder, whose path is known only once the test
    // runs.
    std::string message;  // the one box after the Update command
    std::string after;    // the directory afterwards; "" none
};

class UpdateFragments : public Commands, public ::testing::WithParamInterface<FragmentUpdate> {};

TEST_P(UpdateFragments, AreNotMergedAndTheReportSaysSo) {
    const FragmentUpdate& c = GetParam();
    start({Erika, Hans}, c.withDatabase);
    writeFile("quintara.upd", c.update);
    // A start without a directory shows a box of its own, which must not be counted with the
    // update's.
    boxes.shown.clear();
    choose(80);
    std::string message = c.message;
    if (const size_t at = message.find("FOLDER"); at != std::string::npos) message.replace(at, 6, folder.path());
    ASSERT_EQ(boxes.texts(), (std::vector<std::string>{message}));
    EXPECT_EQ(boxes.shown[0].caption, c.withDatabase ? "--- INFO ---" : "-- ERROR --");
    EXPECT_EQ(boxes.shown[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(readFile("quintara.dbx"), c.after);
    EXPECT_EQ(exists("quintara.dbx"), c.withDatabase);
    EXPECT_EQ(readFile("quintara.upd"), c.update);
}

const std::string Added = station("DO1NEW", "New Station");

// In the first case the update file has 438 + 300 = 738 bytes: one whole station, which is
// appended, and 300 left over. In the others 10 / 438 gives no whole station, yet the directory is
// still looked for.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateFragments, ::testing::Values(
    FragmentUpdate{"whole_stations_then_a_fragment", true, Added + Anna.substr(0, 300),
                   "Update successful !\n\nquintara.upd in FOLDER ends in 300 bytes, less than a whole station's "
                   "438: the station they begin was not merged",
                   Erika + Hans + Added},
    FragmentUpdate{"only_a_fragment", true, Anna.substr(0, 10),
                   "Update successful !\n\nquintara.upd in FOLDER ends in 10 bytes, less than a whole station's "
                   "438: the station they begin was not merged",
                   Erika + Hans},
    FragmentUpdate{"only_a_fragment_and_no_directory", false, Anna.substr(0, 10), "Database not found !", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A stand-in program that writes its arguments, one a line, into a file, then a last line
// "end"; returns the file's path.
#ifdef _WIN32
std::string recorder(const std::string& folder, const std::string& name) {
    // The copy's name decides which command it stands in for. The path returned names a file that
    // does not exist until the copy has run.
    std::filesystem::copy_file(RECORDER_PROGRAM, folder + "/" + name + ".exe");
    return folder + "/" + name + ".args";
}
#else
std::string recorder(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name;
    // The script collects its lines in a .tmp file and renames it at the end, so whoever waits for
    // the .args file never sees half of it. The quoted "$@" keeps an argument with spaces on one
    // line. The stream is a temporary, closed at the end of this statement, before anything can
    // start the script.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << folder << "/" << name
                        << ".args.tmp\"\necho end >> \"" << folder << "/" << name << ".args.tmp\"\nmv \"" << folder << "/"
                        << name << ".args.tmp\" \"" << folder << "/" << name << ".args\"\n";
    chmod(path.c_str(), 0755);
    return folder + "/" + name + ".args";
}
#endif


// A shell would take $(TOUCH) for a command to run and put its output in the name's place. The
// name arriving unchanged, as one argument, shows that no shell expanded it.
TEST_F(Commands, PictureStartsTheViewerWithTheFileAndNothingElse) {
    std::string bin = folder.path() + "/bin";
    std::filesystem::create_directory(bin);
    win16::setProgramFolder(bin);
    std::string args = recorder(bin, "i_view32");
    const std::string odd = station("$(TOUCH)", "Odd Name");  // a valid 8.3 name, and shell syntax
    writeFile("$(TOUCH).BMP", "picture");
    start({Erika, odd});
    pick("$(TOUCH)");
    ASSERT_TRUE(IsWindowVisible(GetDlgItem(hWndMain, IDC_PICTURE)));
    win16::click(GetDlgItem(hWndMain, IDC_PICTURE));
    pump();
    EXPECT_EQ(recordedLines(args), (std::vector<std::string>{"$(TOUCH).BMP", "/bf", "end"}));
    EXPECT_FALSE(exists("TOUCH")) << "nothing but the viewer ran";
    // The setting outlasts this test's folder, so it is put back for the tests that follow.
    win16::setProgramFolder("");
}

#ifdef _WIN32
// The shell's open verb finds the opener of .htm files among the file types.
using DocumentOpener = WebPageOpener;

TEST_F(Commands, HelpHandsTheHelpPageToTheShellsOpenVerb) {
    std::string bin = folder.path() + "/bin";
    std::filesystem::create_directory(bin);
    std::string args = recorder(bin, "opener");
    DocumentOpener opener(bin + "/opener.exe");
    writeFile("quintr_e.htm", "<html></html>");
    start({Erika});
    choose(90);
    const std::vector<std::string> lines = recordedLines(args);
    ASSERT_EQ(lines.size(), 2u);
    // Only the file name is compared, as the page may arrive with its full path.
    EXPECT_EQ(std::filesystem::path(lines[0]).filename(), "quintr_e.htm");
    EXPECT_EQ(lines[1], "end");
}
#else
TEST_F(Commands, HelpStartsTheDocumentOpenerWithTheHelpPage) {
    std::string bin = folder.path() + "/bin";
    std::filesystem::create_directory(bin);
    std::string args = recorder(bin, "xdg-open");
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    start({Erika});
    choose(90);
    EXPECT_EQ(recordedLines(args), (std::vector<std::string>{"quintr_e.htm", "end"}));
    setenv("PATH", path.c_str(), 1);
}

#endif

TEST_F(Commands, InfoOpensTheInfoFormAndItsOkClosesIt) {
    start({Erika});
    choose(60);
    choose(60);
    // Read after the second command, so the form checked and closed is the one the program holds
    // by then.
    HWND second = iDlg;
    ASSERT_TRUE(IsWindow(second));
    char line[32];
    GetWindowText(second, line, sizeof line);
    EXPECT_STREQ(line, "Quintara");
    win16::click(GetDlgItem(second, IDC_INFOOK));
    pump();
    EXPECT_FALSE(IsWindow(second));
}

TEST_F(Commands, ExitWhileTheEditFormIsOpenSavesNothing) {
    start({Erika});
    pick("DL1ABC");
    win16::click(GetDlgItem(hWndMain, IDC_ADDTOLIST));
    pump();
    HWND form = dBox;
    SetDlgItemText(form, IDC_TEL, "000");
    // Posted, not chosen: choose() would pump the exit away, while here MessageLoop() has to meet
    // it and return the exit code 0. The typed 000 would show in the file if leaving saved the
    // form.
    command(70);
    EXPECT_EQ(MessageLoop(), 0);
    EXPECT_FALSE(IsWindow(form));
    EXPECT_FALSE(IsWindow(hWndMain));
    EXPECT_EQ(readFile("quintara.dbx"), Erika);
}

TEST_F(Commands, OtherIdentifiersAreIgnored) {
    start({Erika});
    choose(55);
    // Sent without the menu, so an identifier is tried whether or not a menu item carries it.
    command(99);
    pump();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(IsWindow(hWndMain));
}

}  // namespace
