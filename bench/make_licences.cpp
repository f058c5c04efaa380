// make_licences: generated US amateur licence archives for timing dbxtool import-licences.
//
//   make_licences weekly FILE [LICENCES]          every other licence active (1,500,000)
//   make_licences daily FILE [LICENCES] [CHANGES] changes to that weekly set (5,000): new
//                                                 addresses, new licences, cancellations
//   make_licences one FILE [AM_RECORDS]           one licence with that many AM records (8,000,000)
//
// Time the weekly import into an empty folder beside `unzip -p FILE`, and the daily one into the
// directory the weekly import made beside one read of that directory (bench/README.md).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/licence_files.h"

int main(int argc, char** argv) {
    const std::string kind = argc > 2 ? argv[1] : "";
    if (kind != "weekly" && kind != "daily" && kind != "one") {
        std::fprintf(stderr, "usage: make_licences weekly|daily FILE [LICENCES] [CHANGES]\n"
                             "       make_licences one FILE [AM_RECORDS]\n");
        return 2;
    }
    const std::size_t count = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kind == "one" ? 8'000'000 : 1'500'000;
    const std::size_t changes = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 5'000;
    const bool written = kind == "weekly" ? dbxtest::writeGeneratedArchive(argv[2], count)
                         : kind == "daily" ? dbxtest::writeGeneratedDaily(argv[2], count, changes)
                                           : dbxtest::writeArchiveOfOneLicence(argv[2], count);
    if (!written) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
