// folderlock.h: the lock that makes the instances working on one folder take turns.
#pragma once

#include <chrono>

namespace dbxfile {

// Serialises the operations of every running instance on one folder: an advisory lock on the
// folder's lock file "quintara.lck", made when it is missing and never removed, so that it holds
// through renames and needs no right to read the folder. Shared for reading, exclusive for
// changing; taken again in the same process, it just counts. Taking it first undoes a change
// that a dead process left half-done (journal.h).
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
