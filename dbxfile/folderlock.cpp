// The folder lock: one advisory lock a process on "quintara.lck", taken again by nested
// operations, and the undoing of a change a dead process left half-done on taking it.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "dbxfile/folderlock.h"
#include "dbxfile/journal.h"
#include "dbxfile/notices.h"
#include "dbxfile/os.h"
#include "dbxfile/record.h"

namespace dbxfile {

namespace {

// Where lock counts live: one lock a process, taken again by nested operations.
struct LockState {
    os::Handle fd = os::kNoFile;
    int depth = 0;
    FolderLock::Mode mode = FolderLock::Shared;
    FolderLock::Outcome outcome = FolderLock::Held;
};
LockState& lockState() {
    static LockState state;
    return state;
}

ChangeWatch watch;

void tellTaken() {
    if (watch.taken) watch.taken();
}

// The lock file, made when it is missing. Never through a link, never a FIFO: anyone may have
// put something under its name. A folder this instance may not write still gives the lock file
// another instance made; -1 when there is none to be had.
os::Handle openLockFile() {
    os::Handle fd = os::openRegular(kLockFile, os::ReadWrite | os::Create | os::NoFollow);
    if (fd == os::kNoFile && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = os::openRegular(kLockFile, os::Read | os::NoFollow);
    return fd;
}

WaitWatch waitWatch;

// Calls a part of the wait watch, if there is one, without letting it change errno: the caller
// of lockWithin reads the lock's own.
void tellWaiting(void (*part)()) {
    if (!part) return;
    const int error = errno;
    part();
    errno = error;
}

// The wait for another instance, from its first tick to its end, however it ends.
class Waiting {
public:
    Waiting() { tellWaiting(waitWatch.begins); }
    ~Waiting() { tellWaiting(waitWatch.ends); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    void tick() { tellWaiting(waitWatch.meanwhile); }
};

// Waits for the lock at most `patience`. EWOULDBLOCK when another instance kept it that long.
bool lockWithin(os::Handle fd, bool exclusive, std::chrono::milliseconds patience) {
    if (os::lock(fd, exclusive, false)) return true;
    if (errno != EWOULDBLOCK) return false;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    Waiting waiting;
    do {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        waiting.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (os::lock(fd, exclusive, false)) return true;
    } while (errno == EWOULDBLOCK);
    return false;
}

// A journal found on taking the lock was left by a change whose process died: no live
// instance can be writing, since a change holds the lock until its journal is gone. Undoing
// it needs the lock exclusively for a moment.
void undoLeftChange(os::Handle fd, FolderLock::Mode mode) {
    if (!journalLeft()) return;
    if (mode == FolderLock::Shared && !os::lock(fd, true, true)) return;
    rollBackLeftChange();
    if (mode == FolderLock::Shared) os::lock(fd, false, true);
}

}  // namespace

// Taken again inside an operation that holds it already, the lock only counts; the program's
// operations never ask for exclusive inside shared, which a file lock cannot change atomically.
FolderLock::FolderLock(Mode mode, std::chrono::milliseconds patience) { take(mode, patience); }

void FolderLock::take(Mode mode, std::chrono::milliseconds patience) {
    LockState& s = lockState();
    if (s.depth > 0) {
        ++s.depth;
        counted_ = true;
        if (mode == Exclusive && s.mode == Shared && s.fd != os::kNoFile && os::lock(s.fd, true, true)) {
            s.mode = Exclusive;
            tellTaken();
        }
        outcome_ = s.outcome;
        return;
    }
    os::Handle fd = openLockFile();
    if (fd == os::kNoFile) {
        outcome_ = Unlocked;
        // Where not even the directory can be reached, the operation says so itself.
        if (mode == Exclusive && os::exists(kDatabase))
            tell(inFolder(kLockFile) +
                 (errno == EINVAL ? std::string(" is ") + os::kindOf(kLockFile) + ", not a plain file"
                                  : std::string(" cannot be made: ") + std::strerror(errno)) +
                 ". Without it two programs could change " + kDatabase + " at once, so nothing was changed");
    } else if (!lockWithin(fd, mode == Exclusive, patience)) {
        const int error = errno;
        os::close(fd);
        fd = os::kNoFile;
        if (error == EWOULDBLOCK) {
            outcome_ = Busy;
            tell(inFolder(kDatabase) + " is in use by another program, which has kept it for " +
                 std::to_string(patience.count() / 1000) + " s: nothing was done; try again when it is finished");
            return;
        }
        if (os::cannotLockAtAll(error)) {
            tellOnce("the file system of " + inFolder(kLockFile) + " cannot lock files: two programs working on " +
                     kDatabase + " at once do not take turns there");
        } else {
            outcome_ = Unlocked;
            if (mode == Exclusive)
                tell(inFolder(kLockFile) + " cannot be locked (" + std::strerror(error) + "): nothing was changed");
        }
    }
    if (fd != os::kNoFile) undoLeftChange(fd, mode);
    s.fd = fd;
    s.mode = mode;
    s.outcome = outcome_;
    s.depth = 1;
    owner_ = true;
    if (mode == Exclusive) tellTaken();
}

FolderLock::~FolderLock() {
    if (!owner_ && !counted_) return;
    LockState& s = lockState();
    if (--s.depth > 0 || !owner_) return;
    if (s.mode == Exclusive && watch.givingBack) watch.givingBack();
    if (s.fd != os::kNoFile) os::close(s.fd);  // closing the file releases the lock
    s.fd = os::kNoFile;
}

void watchChanges(ChangeWatch w) { watch = w; }

WaitWatch watchWaits(WaitWatch w) { return std::exchange(waitWatch, w); }

}  // namespace dbxfile
