#include "support/journals.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace dbxtest {

void leaveJournal(const std::function<void(dbxfile::Journal& journal, int fd)>& keep) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(dbxfile::kDatabase, O_RDWR);
        auto* journal = new dbxfile::Journal;  // never destroyed: the journal stays, as after a crash
        journal->begin(fd);
        keep(*journal, fd);
        _exit(journal->sync() == dbxfile::Status::Done ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

std::string journalNaming(const std::string& path) {
    std::string bytes = "QJNL0001";
    bytes += std::string(8, '\0');  // length 0
    bytes += '\0';                  // did not exist
    const auto size = static_cast<std::uint32_t>(path.size());
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
    bytes += std::string(4, '\0');  // no fragment
    bytes += path;
    bytes += std::string(8, '\0');  // a checksum, which this release never reads
    return bytes;
}

}  // namespace dbxtest
