// journal.h: the rollback journal that keeps every change of the directory whole.
//
// Before a change writes into the directory, "quintara.jnl" receives what the change may spoil:
// the file's length, the fragment at its end and the old bytes of every record it overwrites,
// flushed to disk before the directory is touched. Once the change is on disk, the journal is
// removed. A journal that is still there when the next operation takes the folder's lock is the
// mark of a change whose process died half-way: that operation writes the old bytes back, cuts
// the file to its old length and removes the journal, and the directory is the whole old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "database/dbxfile.h"

namespace dbxfile {

constexpr const char* kJournal = "quintara.jnl";

class Journal {
public:
    Journal() = default;
    ~Journal() { end(); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // Starts the journal of the file at `path`, open as `fd`, or -1 while it does not exist (it
    // is then removed again if the change dies). Nothing is on disk before sync().
    void begin(const char* path, int fd);
    // What the bytes at [at, at + count) hold now, to be put back if the change dies.
    void keep(std::int32_t at, const char* old, std::size_t count);
    // Writes what was kept and flushes it to disk; only then may the directory be written.
    // WriteFailed when the journal cannot be made, and the directory must stay untouched.
    Status sync();
    // The change is on disk, or undone: the journal goes.
    void end();

private:
    int fd_ = -1;
    std::vector<char> pending_;
};

// Undoes the change that a dead process left half-done, if its journal is there. The caller
// holds the folder's lock exclusively.
bool journalLeft();
void rollBackLeftChange();

}  // namespace dbxfile
