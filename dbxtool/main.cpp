// dbxtool: the station directory from the command line.
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "dbxfile/os.h"
#include "dbxfile/wholefile.h"
#include "dbxtool/cli.h"

int main(int argc, char** argv) {
    // A write past a file size limit then fails with EFBIG, and the change is undone and reported
    // instead of the process ending half-way without a word.
    dbxfile::os::failWritesPastTheSizeLimit();
    // Ctrl-C, a kill or a closed terminal takes an unfinished export's temporary file along.
    dbxfile::installSignalCleanup();
    dbxtool::Console console{
        [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
        [](std::string_view text) {
            // Both streams in one file keep their order: Windows' C library buffers a standard
            // error that goes to a file.
            std::fflush(stdout);
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        },
        []() -> std::optional<std::string> {
            std::fflush(stdout);
            std::string line;
            if (!std::getline(std::cin, line)) return std::nullopt;
            return line;
        },
        dbxfile::os::isTerminal(dbxfile::os::standardInput()),
    };
    const std::vector<std::string> arguments = dbxfile::os::utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    int status = dbxtool::kFailure;
    try {
        status = dbxtool::run(static_cast<int>(pointers.size()), pointers.data(), console);
    } catch (const std::bad_alloc&) {
        std::fputs("dbxtool: not enough memory; nothing more was written\n", stderr);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("dbxtool: standard output");
        return dbxtool::kFailure;
    }
    return status;
}
