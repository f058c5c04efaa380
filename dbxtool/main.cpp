// dbxtool: the station directory from the command line.
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "dbxfile/os.h"
#include "dbxfile/wholefile.h"
#include "dbxtool/cli.h"
#include "dbxtool/console_text.h"

int main(int argc, char** argv) {
    // A write past a file size limit then fails with EFBIG, and the change is undone and reported
    // instead of the process ending half-way without a word.
    dbxfile::os::failWritesPastTheSizeLimit();
    // Ctrl-C, a kill or a closed terminal takes an unfinished export's temporary file along.
    dbxfile::installSignalCleanup();
    // A console window is given characters, a file or a pipe UTF-8 bytes.
    dbxtool::StreamText out(stdout), err(stderr);
    dbxtool::Console console{
        [&out](std::string_view text) { out.write(text); },
        [&err](std::string_view text) {
            // Both streams in one file keep their order: Windows' C library buffers a standard
            // error that goes to a file.
            std::fflush(stdout);
            err.write(text);
            err.finish();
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
    out.finish();
    err.finish();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("dbxtool: standard output");
        return dbxtool::kFailure;
    }
    return status;
}
