// folderlock.h: the lock that makes the instances working on one folder take turns.
#pragma once

#include <chrono>
#include <string>

#include "dbxfile/os.h"

namespace dbxfile {

// Where the directory file really is: "quintara.dbx" itself, or the file a link under that name
// leads to (a directory kept on a club drive, linked into several folders). Its lock, its journal
// and what a rollback sets aside live in that file's folder under the folder's own names, so that
// every path to one file takes one lock and finds one journal.
struct Home {
    std::string directory;  // the path of the file: "quintara.dbx" when it is no link
    std::string folder;     // its folder: "" for the current one, else ending in a separator
    std::string path(const char* name) const { return folder + name; }
    bool operator==(const Home&) const = default;
};
// As the lock this process holds found it, or, while it holds none, as it is now.
Home directoryHome();
// Whether the open directory is the file whose folder the held lock guards: the link under the
// directory's name may have been changed since the lock was taken. True while no lock is held.
bool guardedByTheLock(os::Handle directory);

// Serialises the operations of every running instance on one directory: an advisory lock on the
// lock file "quintara.lck" of the directory's home, made when it is missing and never removed, so
// that it holds through renames and needs no right to read the folder. Shared for reading,
// exclusive for changing; taken again in the same process, it just counts. Once it is held, the
// link under the directory's name is looked at again: changed meanwhile, the lock is let go and
// taken on the new home. Taking it first undoes a change that a dead process left half-done
// (journal.h).
class FolderLock {
public:
    enum Mode { Shared, Exclusive };
    // Held: this instance has the folder. Busy: another kept it longer than the patience.
    // Unlocked: no lock could be had (the lock file cannot be made, or is no plain file): reading
    // goes on, changing is refused, and a notice says why. A file system that cannot lock at all
    // counts as held, after a notice that says so once.
    enum Outcome { Held, Busy, Unlocked };
    // The program's patience: another instance that keeps the folder longer is busy.
    static constexpr std::chrono::milliseconds kPatience{10'000};
    explicit FolderLock(Mode mode, std::chrono::milliseconds patience = kPatience);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    Outcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == Held; }

private:
    void take(Mode mode, std::chrono::milliseconds patience);
    os::Handle lockHome(Mode mode, std::chrono::milliseconds patience, Home* home);
    void tellUnlocked(int error, const Home& home, Mode mode, std::chrono::milliseconds patience);
    bool owner_ = false;
    bool counted_ = false;
    Outcome outcome_ = Held;
};

// Told when this process takes the folder to change it, and again when it gives it back while it
// still holds it: what remembers the directory's contents brings itself up to date there, before
// another instance can change anything.
struct ChangeWatch {
    void (*taken)() = nullptr;
    void (*givingBack)() = nullptr;
};
void watchChanges(ChangeWatch watch);

// Told while this process waits for another instance to give the folder back: `begins` once
// the first try found it held, `meanwhile` every few milliseconds while the wait lasts, `ends`
// once it has the folder or has given up. The file work knows no window: a program with one keeps
// it painted there. errno is kept across each call. Returns the watch it replaces.
struct WaitWatch {
    void (*begins)() = nullptr;
    void (*meanwhile)() = nullptr;
    void (*ends)() = nullptr;
};
WaitWatch watchWaits(WaitWatch watch);

}  // namespace dbxfile
