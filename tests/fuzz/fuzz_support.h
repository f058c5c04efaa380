// What the fuzz targets share: a private folder to work in, station files written and read
// back whole, dbxtool run inside the process, and checks that end the run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

constexpr std::size_t kRecord = 438;

// Makes a folder of this process's own (under /dev/shm when there is one, where files cost no
// disk) and works in it from then on; called from LLVMFuzzerInitialize with its arguments, whose
// file names it makes absolute first, so that they still name what they named. A process that
// only starts others (-fork, -jobs, -merge, -minimize_crash and the like) stays where it is,
// its file names made absolute all the same for the processes it starts, which run the inputs
// and make folders of their own. Ends the process when it cannot. True when it entered a folder.
bool enterPrivateFolder(const char* target, int* argc, char*** argv);
// Removes every file in the current folder, so that each input starts from nothing.
void clearFolder();
// The names of the files in the current folder, sorted, but for the lock file, which the first
// operation makes and nothing ever removes.
std::vector<std::string> folderFiles();

std::string readFile(const char* path);  // "" when missing
bool exists(const char* path);
void writeFile(const char* path, std::string_view bytes);

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};
// dbxtool with these arguments, its output caught; no questions are answered.
Result dbxtool(const std::vector<std::string>& arguments);
// The same with its output thrown away, as into /dev/null.
int dbxtoolQuiet(const std::vector<std::string>& arguments);

// A record's callsign as the files define it: up to its first zero byte, all 438 bytes when
// there is none. Worked out here byte by byte, apart from the code under test.
std::string_view callsign(const char* record);
// The text that starts at `offset`, up to a zero byte, at most `capacity` bytes.
std::string_view text(const char* record, std::size_t offset, std::size_t capacity);

std::size_t countLines(std::string_view text);
// Bytes as C escapes, for a failure's message.
std::string escaped(std::string_view bytes);

// Prints what failed, with the input's context, and aborts: libFuzzer reports it as a crash
// and keeps the input.
[[noreturn]] void fail(const char* file, int line, const char* condition, const std::string& detail);

}  // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                             \
    do {                                                                          \
        if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition, (detail)); \
    } while (false)
