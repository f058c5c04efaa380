// The folder lock: one advisory lock a process on the "quintara.lck" beside the directory file,
// taken again by nested operations, and the undoing of a change a dead process left half-done on
// taking it.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "dbxfile/folderlock.h"
#include "dbxfile/internal.h"
#include "dbxfile/journal.h"
#include "dbxfile/notices.h"
#include "dbxfile/os.h"
#include "dbxfile/record.h"
#include "dbxfile/wholefile.h"

namespace dbxfile {

namespace {

// Where lock counts live: one lock a process, taken again by nested operations.
struct LockState {
    os::Handle fd = os::kNoFile;
    int depth = 0;
    FolderLock::Mode mode = FolderLock::Shared;
    FolderLock::Outcome outcome = FolderLock::Held;
    Home home;  // whose lock it is
};
LockState& lockState() {
    static LockState state;
    return state;
}

ChangeWatch watch;

void tellTaken() {
    if (watch.taken) watch.taken();
}

// A link that keeps changing where it leads while the lock is taken is let be after this many
// tries.
constexpr int kHomeTries = 4;

Home homeNow() {
    std::string target = finalTarget(kDatabase);
    // A link that cannot be followed opens nothing: the current folder's lock stands for it.
    if (target.empty()) target = kDatabase;
    std::string folder = folderPart(target);
    return {std::move(target), std::move(folder)};
}

// The lock file, made when it is missing. Never through a link, never a FIFO: anyone may have
// put something under its name. A folder this instance may not write still gives the lock file
// another instance made; -1 when there is none to be had.
os::Handle openLockFile(const Home& home) {
    const std::string path = home.path(kLockFile);
    os::Handle fd = os::openRegular(path.c_str(), os::ReadWrite | os::Create | os::NoFollow);
    if (fd == os::kNoFile && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = os::openRegular(path.c_str(), os::Read | os::NoFollow);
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

// Why no lock file could be had; said only for a change, and only where there is a directory to
// change, or a link that means one: where not even that can be reached, the operation says so.
void tellUnmade(const Home& home, FolderLock::Mode mode) {
    const int error = errno;
    if (mode != FolderLock::Exclusive || (!os::exists(kDatabase) && home.folder.empty())) return;
    const std::string lockFile = home.path(kLockFile);
    tell(inFolder(kLockFile, home.folder) +
         (error == EINVAL ? std::string(" is ") + os::kindOf(lockFile.c_str()) + ", not a plain file"
                          : std::string(" cannot be made: ") + std::strerror(error)) +
         ". Without it two programs could change " + kDatabase + " at once, so nothing was changed");
}

}  // namespace

Home directoryHome() {
    const LockState& s = lockState();
    return s.depth > 0 ? s.home : homeNow();
}

bool guardedByTheLock(os::Handle directory) {
    const LockState& s = lockState();
    if (s.depth == 0) return true;
    if (finalTarget(kDatabase) != s.home.directory) return false;
    if (s.home.folder.empty()) return true;  // no link then, nor now: the folder's own file
    const std::optional<os::FileId> there = os::idAt(s.home.directory.c_str());
    return there && *there == os::idOf(directory);
}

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
    Home home;
    const os::Handle fd = lockHome(mode, patience, &home);
    if (outcome_ == Busy) return;
    s.fd = fd;
    s.mode = mode;
    s.outcome = outcome_;
    s.home = std::move(home);
    s.depth = 1;
    owner_ = true;
    // Held from here on, so that the undo works in the home just locked.
    if (fd != os::kNoFile) undoLeftChange(fd, mode);
    if (mode == Exclusive) tellTaken();
}

// The lock file of the directory's home, locked, and the home it belongs to; kNoFile, with
// outcome_ saying why, when no lock is held. Where the link under the directory's name was
// changed while the lock was being taken, it is let go and taken on the new home.
os::Handle FolderLock::lockHome(Mode mode, std::chrono::milliseconds patience, Home* home) {
    for (int tries = 1;; ++tries) {
        *home = homeNow();
        const os::Handle fd = openLockFile(*home);
        if (fd == os::kNoFile) {
            outcome_ = Unlocked;
            tellUnmade(*home, mode);
            return fd;
        }
        if (!lockWithin(fd, mode == Exclusive, patience)) {
            const int error = errno;
            os::close(fd);
            tellUnlocked(error, *home, mode, patience);
            return os::kNoFile;
        }
        if (homeNow() == *home) return fd;
        os::close(fd);
        if (tries == kHomeTries) {
            outcome_ = Unlocked;
            tell(inFolder(kDatabase) + " kept changing where it leads while it was being locked: nothing was done");
            return os::kNoFile;
        }
    }
}

// A lock file that could not be locked: another instance kept it, the file system cannot lock
// at all (held then, after a notice said once), or the lock failed.
void FolderLock::tellUnlocked(int error, const Home& home, Mode mode, std::chrono::milliseconds patience) {
    if (error == EWOULDBLOCK) {
        outcome_ = Busy;
        tell(inFolder(kDatabase) + " is in use by another program, which has kept it for " +
             std::to_string(patience.count() / 1000) + " s: nothing was done; try again when it is finished");
    } else if (os::cannotLockAtAll(error)) {
        tellOnce("the file system of " + inFolder(kLockFile, home.folder) + " cannot lock files: two programs working on " +
                 kDatabase + " at once do not take turns there");
    } else {
        outcome_ = Unlocked;
        if (mode == Exclusive)
            tell(inFolder(kLockFile, home.folder) + " cannot be locked (" + std::strerror(error) + "): nothing was changed");
    }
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
