// journal.h: the rollback journal that keeps every change of the directory whole.
//
// Before a change writes into the directory, "quintara.jnl" receives what the change may spoil
// and what identifies the file it was written for: the file's device and inode, its length,
// the fragment at its end, the old bytes of every record the change overwrites, and a checksum
// of every record it writes, all flushed to disk before the directory is touched. Once the
// change is on disk, the journal is removed.
//
// The journal lies beside the directory file: in the folder, or, where "quintara.dbx" is a link,
// beside the file it leads to (folderlock.h), so that a change cut short through one path to the
// file is undone through any other.
//
// A journal that is still there when the next operation takes the folder's lock is the mark of
// a change whose process died half-way. It is applied only to the directory it was written for,
// in a state that change can have left: the same file, no shorter than its whole records were, no
// longer than its appends reach, and every record it names holding either its old bytes or the
// bytes the change wrote, sector by sector. Then the old bytes go back, the file gets its old
// length and fragment, and the journal goes. So a rollback writes only over bytes the change
// wrote, and cuts the file only back to its old length, past which lie only records the change
// appended: an import or a merge cut short loses what it added, never what was there.
//
// A journal that says the directory did not exist before names no file by its identity, and its
// checksums are no proof that its change wrote what the file holds: anyone may write them. So a
// directory such a change made is removed only while it is empty; one that holds everything the
// change was to write is kept, the change having been made; and one that holds a part of it is
// moved aside as "quintara.dbx.rolled-back" (never over an earlier one), with a notice, so that
// no station is lost by an undo. A journal that does not fit is never applied: it is moved aside
// as "quintara.jnl.refused", the directory stays exactly as it is, and a notice says so. The
// journal carries no path: the only file it can ever touch is the one "quintara.dbx" is or leads
// to.
//
// A change whose write fails undoes itself from its own journal in the same way; where even
// that cannot be written, the journal stays for the next operation to undo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbxfile/block.h"
#include "dbxfile/folderlock.h"
#include "dbxfile/os.h"
#include "dbxfile/record.h"

namespace dbxfile {

class Journal {
public:
    Journal() = default;
    // A journal neither ended nor undone stays on disk, as a crash leaves it: the next operation
    // undoes the change.
    ~Journal() { leave(); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // Starts the journal of the directory open as `fd`, or kNoFile while it does not exist (a change
    // that dies then leaves no directory). Nothing is on disk before sync().
    void begin(os::Handle fd);
    // Whole records at `at`, which hold `old` now and are to hold `fresh`.
    void keep(std::int64_t at, const char* old, const char* fresh, std::size_t count);
    // Whole records to be written at `at`, at or past the end of the whole records.
    void keepAppended(std::int64_t at, const char* fresh, std::size_t count);
    // Writes what was kept and flushes it to disk; only then may the directory be written.
    // WriteFailed when the journal cannot be written; Refused, after a notice, when a
    // "quintara.jnl" that is not this change's stands in the way. Either way what was kept now
    // must not be written, and the change stops: what it wrote before is undone by settle().
    Status sync();
    // The change is on disk, or never touched the directory: the journal goes.
    void end();
    // The change's last step, with how it went: made (Done), the journal goes; stopped, every
    // record it wrote in `file` gets its old bytes back and the file its old length and
    // fragment (a directory it made is removed again), from what sync() put on disk, and then
    // the journal goes. Returns `outcome`, or
    // WriteFailed when the undo could not be written: the journal then stays, a notice says so,
    // and the next operation of any instance undoes the change.
    Status settle(os::Handle file, Status outcome);

private:
    // Closes the journal and leaves it on disk.
    void leave();
    Home home_;  // where the journal lies
    os::Handle fd_ = os::kNoFile;
    std::int64_t written_ = 0;  // the journal's length on disk
    Block pending_;  // written to the journal at the next sync()
};

// journalLeft(), whether a "quintara.jnl" is there at all, is declared in dbxfile.h.
// Whether one is there that stands in the way of a change (it could not be undone, or is no
// journal at all): a notice then says so, and no change may be made.
bool journalInTheWay();
// Undoes the change that a dead process left half-done, if its journal is there and fits the
// directory; refuses it otherwise, as above. The caller holds the folder's lock exclusively.
void rollBackLeftChange();

}  // namespace dbxfile
