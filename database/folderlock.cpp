// The folder lock: one advisory lock a process on "quintara.lck", taken again by nested
// operations, and the undoing of a change a dead process left half-done on taking it.
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "database/dbxfile.h"
#include "database/fileio.h"
#include "database/journal.h"
#include "database/notices.h"

namespace dbxfile {

using namespace io;

namespace {

// Where lock counts live: one lock a process, taken again by nested operations.
struct LockState {
    int fd = -1;
    int depth = 0;
    FolderLock::Mode mode = FolderLock::Shared;
    FolderLock::Outcome outcome = FolderLock::Held;
};
LockState& lockState() {
    static LockState state;
    return state;
}

bool flockRetry(int fd, int operation) {
    while (flock(fd, operation) != 0)
        if (errno != EINTR) return false;
    return true;
}

// The lock file, made when it is missing. Never through a link, never a FIFO: anyone may have
// put something under its name. A folder this instance may not write still gives the lock file
// another instance made; -1 when there is none to be had.
int openLockFile() {
    int fd = openRegular(kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = openRegular(kLockFile, O_RDONLY | O_NOFOLLOW);
    return fd;
}

// Errors that say the file system has no locks at all, rather than that this lock is taken.
bool cannotLockAtAll(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

// Waits for the lock at most `patience`. EWOULDBLOCK when another instance kept it that long.
bool lockWithin(int fd, int operation, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A journal found on taking the lock was left by a change whose process died: no live
// instance can be writing, since a change holds the lock until its journal is gone. Undoing
// it needs the lock exclusively for a moment.
void undoLeftChange(int fd, FolderLock::Mode mode) {
    if (!journalLeft()) return;
    if (mode == FolderLock::Shared && !flockRetry(fd, LOCK_EX)) return;
    rollBackLeftChange();
    if (mode == FolderLock::Shared) flockRetry(fd, LOCK_SH);
}

}  // namespace

// Taken again inside an operation that holds it already, the lock only counts; the program's
// operations never ask for exclusive inside shared, which flock cannot change atomically.
FolderLock::FolderLock(Mode mode, std::chrono::milliseconds patience) { take(mode, patience); }

void FolderLock::take(Mode mode, std::chrono::milliseconds patience) {
    LockState& s = lockState();
    if (s.depth > 0) {
        ++s.depth;
        counted_ = true;
        if (mode == Exclusive && s.mode == Shared && s.fd >= 0 && flockRetry(s.fd, LOCK_EX)) s.mode = Exclusive;
        outcome_ = s.outcome;
        return;
    }
    int fd = openLockFile();
    if (fd < 0) {
        outcome_ = Unlocked;
        // Where not even the directory can be reached, the operation says so itself.
        if (mode == Exclusive && access(kDatabase, F_OK) == 0)
            tell(inFolder(kLockFile) + (errno == EINVAL ? std::string(" is ") + kindOf(kLockFile) + ", not a plain file"
                                                        : std::string(" cannot be made: ") + std::strerror(errno)) +
                 ". Without it two programs could change " + kDatabase + " at once, so nothing was changed");
    } else if (!lockWithin(fd, mode == Exclusive ? LOCK_EX : LOCK_SH, patience)) {
        const int error = errno;
        close(fd);
        fd = -1;
        if (error == EWOULDBLOCK) {
            outcome_ = Busy;
            tell(inFolder(kDatabase) + " is in use by another program, which has kept it for " +
                 std::to_string(patience.count() / 1000) + " s: nothing was done; try again when it is finished");
            return;
        }
        if (cannotLockAtAll(error)) {
            tellOnce("the file system of " + inFolder(kLockFile) + " cannot lock files: two programs working on " +
                     kDatabase + " at once do not take turns there");
        } else {
            outcome_ = Unlocked;
            if (mode == Exclusive)
                tell(inFolder(kLockFile) + " cannot be locked (" + std::strerror(error) + "): nothing was changed");
        }
    }
    if (fd >= 0) undoLeftChange(fd, mode);
    s.fd = fd;
    s.mode = mode;
    s.outcome = outcome_;
    s.depth = 1;
    owner_ = true;
}

FolderLock::~FolderLock() {
    if (!owner_ && !counted_) return;
    LockState& s = lockState();
    if (--s.depth > 0 || !owner_) return;
    if (s.fd >= 0) close(s.fd);  // closing the descriptor releases the lock
    s.fd = -1;
}

}  // namespace dbxfile
