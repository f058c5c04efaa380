// The dbxtool program itself: its exit status, and which text goes to which stream.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

#ifdef _WIN32
constexpr const char* kNoInput = "NUL";
#else
constexpr const char* kNoInput = "/dev/null";
#endif

// Runs the program through the shell (cmd on Windows) with its output in files and `input` as
// its standard input; returns its exit status.
int runProgram(const std::string& arguments, const char* input = kNoInput) {
    const std::string command = programPath() + " " + arguments + " >out.txt 2>err.txt <" + input;
    const int status = std::system(command.c_str());
#ifdef _WIN32
    return status;
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST_F(Dbxtool, TheProgramAnswersOnItsStreamsWithItsExitStatus) {
    std::filesystem::create_directory("club");
    writeFile("club/quintara.dbx", makeRecord("DK0XYZ", "Hans Beispiel"));
    EXPECT_EQ(runProgram("-C club list"), 0);
    EXPECT_EQ(readFile("out.txt"), "DK0XYZ                   Hans Beispiel\n");
    EXPECT_EQ(readFile("err.txt"), "");
    EXPECT_EQ(runProgram("-C club show DK0XYY"), 1);
    EXPECT_EQ(readFile("out.txt"), "");
    EXPECT_NE(readFile("err.txt").find("DK0XYZ"), std::string::npos);
    // Standard input is no terminal: nobody can be asked, nothing is deleted.
    EXPECT_EQ(runProgram("-C club delete DK0XYZ"), 2);
    EXPECT_TRUE(exists("club/quintara.dbx"));
    EXPECT_EQ(runProgram("list"), 2);
    EXPECT_NE(readFile("err.txt").find("no quintara.dbx"), std::string::npos);
    // An import from standard input.
    writeFile("rows.csv", "call,name\nOE3QQQ,Anna Probe\n");
    EXPECT_EQ(runProgram("-C club import -", "rows.csv"), 0);
    EXPECT_EQ(readFile("out.txt"), "imported 1 row: 0 replaced, 1 added\n");
}

TEST_F(Dbxtool, ShowFromStandardInputAnswersInOrderOnBothStreamsTogether) {
    std::filesystem::create_directory("club");
    writeFile("club/quintara.dbx", join({makeRecord("DK0XYZ", "Hans Beispiel"), makeRecord("DL1ABC", "Erika")}));
    const std::vector<std::string> calls{"DK0XYZ", "DK0XYY", "dl1abc", "DL1ABC", "DK0XYZ"};
    std::string expected, list;
    for (const std::string& call : calls) {
        EXPECT_GE(std::system((programPath() + " -C club show " + call + " >one.txt 2>&1").c_str()), 0);
        expected += readFile("one.txt");
        list += call + "\n";
    }
    writeFile("calls.txt", list);
    const std::string command = programPath() + " -C club show --from - >both.txt 2>&1 <calls.txt";
    const int status = std::system(command.c_str());
#ifndef _WIN32
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
#else
    EXPECT_EQ(status, 1);
#endif
    EXPECT_EQ(readFile("both.txt"), expected);
    EXPECT_EQ(runProgram("-C club show --from -", "calls.txt"), 1);
    EXPECT_EQ(runProgram("-C club show --from - DK0XYZ", kNoInput), 0);  // no input: the callsign given alone
}

}  // namespace
}  // namespace dbxtooltest
