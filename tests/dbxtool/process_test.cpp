// The dbxtool program itself: its exit status, and which text goes to which stream.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

// Runs the program through the shell with its output in files and `input` as its standard
// input; returns its exit status.
int runProgram(const std::string& arguments, const char* input = "/dev/null") {
    const std::string command = std::string(DBXTOOL_PROGRAM) + " " + arguments + " >out.txt 2>err.txt <" + input;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Dbxtool, TheProgramAnswersOnItsStreamsWithItsExitStatus) {
    mkdir("club", 0755);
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

}  // namespace
}  // namespace dbxtooltest
