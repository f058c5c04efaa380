// The current directory as POSIX lists it.
#include "dosfind/folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace dosfind {

// The unique_ptr closes the directory on each return. "." and ".." are listed too; the search
// drops them, their base being empty.
std::vector<Entry> currentFolder() {
    std::vector<Entry> entries;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("."), closedir);
    if (!dir) return entries;
    while (const dirent* found = readdir(dir.get())) {
        struct stat st {};
        if (fstatat(dirfd(dir.get()), found->d_name, &st, 0) != 0) continue;  // links followed
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        // Read-only means the owner's write bit is missing, whoever runs the program: mode 0464
        // counts as read-only although the group may write.
        entries.push_back({found->d_name, S_ISDIR(st.st_mode), (st.st_mode & S_IWUSR) == 0,
                           static_cast<long>(st.st_size), st.st_mtime});
    }
    return entries;
}

bool localTime(std::time_t t, std::tm* tm) { return localtime_r(&t, tm) != nullptr; }

}  // namespace dosfind
