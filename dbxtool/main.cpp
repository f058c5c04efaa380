// dbxtool: the station directory from the command line.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "dbxtool/cli.h"

int main(int argc, char** argv) {
    dbxtool::Console console{
        [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
        [](std::string_view text) {
            std::fflush(stdout);
            std::fwrite(text.data(), 1, text.size(), stderr);
        },
        []() -> std::optional<std::string> {
            std::fflush(stdout);
            std::string line;
            if (!std::getline(std::cin, line)) return std::nullopt;
            return line;
        },
        isatty(STDIN_FILENO) == 1,
    };
    int status = dbxtool::kFailure;
    try {
        status = dbxtool::run(argc, argv, console);
    } catch (const std::bad_alloc&) {
        std::fputs("dbxtool: not enough memory; nothing more was written\n", stderr);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("dbxtool: standard output");
        return dbxtool::kFailure;
    }
    return status;
}
