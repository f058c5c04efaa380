// folder.h: what the system lists of the current directory, for the DOS search; one
// implementation file a system (folder_posix.cpp, folder_win32.cpp).
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace dosfind {

// A plain file or a directory of the current directory. Links count as what they lead to; a
// link that leads nowhere, and whatever is neither file nor directory, is left out.
struct Entry {
    std::string name;  // Windows-1252, as the program's names are
    bool directory = false;
    bool readOnly = false;
    long size = 0;
    std::time_t modified = 0;
};

// The entries in the directory's own order; none when it cannot be read.
std::vector<Entry> currentFolder();

// Local time; false when the system cannot say.
bool localTime(std::time_t t, std::tm* tm);

}  // namespace dosfind
