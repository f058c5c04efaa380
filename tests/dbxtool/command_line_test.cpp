// The command line as a Unix tool's: the version, a mistyped command, numbers that are none,
// and every error beginning with the tool's name.
#include <string>
#include <vector>

#include "support/dbxtool_fixture.h"

namespace dbxtooltest {
namespace {

// Runs the tool once for each row of a table and compares its exit status, the first line of its
// standard error and its standard output with what the row expects. The version row wants status 0
// and no error; the others want status 2 and nothing on standard output.
struct Line {
    std::vector<std::string> arguments;
    int status;
    const char* err;  // the first line of standard error; "" for none
};

const Line kLines[] = {
    {{"--version"}, 0, ""},
    {{"shwo", "DL1ABC"}, 2, "dbxtool: \"shwo\" is no command; did you mean \"show\"?"},
    {{"-C", ".", "--wait", "1", "lsit"}, 2, "dbxtool: \"lsit\" is no command; did you mean \"list\"?"},
    {{"birthday"}, 2, "dbxtool: \"birthday\" is no command; did you mean \"birthdays\"?"},
    {{"frobnicate"}, 2,
     "dbxtool: \"frobnicate\" is no command; the commands are show, list, find, near, export, import, merge, "
     "delete, check, birthdays, duplicates, import-licences"},
    {{"near", "--km", "-5", "JO31"}, 2, "dbxtool: --km: \"-5\" is no number of kilometres (0 or more)"},
    {{"near", "--km", "1e999", "JO31"}, 2, "dbxtool: --km: \"1e999\" is no number of kilometres (0 or more)"},
    {{"--wait", "nan", "list"}, 2, "dbxtool: --wait: \"nan\" is no number of seconds (0 or more)"},
    {{"show", "--bogus"}, 2, "dbxtool: The following argument was not expected: --bogus"},
    {{}, 2, "dbxtool: A subcommand is required"},
};

TEST_F(Dbxtool, TheCommandLineSaysWhatIsWrongWithItsOwnName) {
    // An empty directory file is there so that a row naming a real command, such as list, cannot
    // fail for want of one.
    writeFile("quintara.dbx", "");
    for (const Line& line : kLines) {
        const Result r = dbxtool(line.arguments);
        std::string shown;
        for (const auto& a : line.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(r.status, line.status);
        const std::vector<std::string> err = lines(r.err);
        // Only the first line is compared, so further lines may follow it; no error at all counts
        // as an empty line.
        EXPECT_EQ(err.empty() ? "" : err.front(), line.err);
        if (line.status == 0) EXPECT_EQ(r.out, "dbxtool 3.01\n");
        else EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace dbxtooltest
