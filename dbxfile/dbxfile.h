// dbxfile.h: the work on the station files, without any window.
//
// Everything here is plain standard C++ over the few system calls of os.h: the program's named
// operations (database/dbx.h) call it and add their message boxes and list lines; the
// command-line tool, the benchmarks and the fuzz targets use it directly. Files are read in large
// sequential blocks and never held in memory. Every operation takes the folder's lock
// (folderlock.h), keeps its changes whole through the journal (journal.h), and returns a result
// that holds its Status and what else it found; record bytes go to the caller's buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbxfile/block.h"
#include "dbxfile/folderlock.h"
#include "dbxfile/notices.h"
#include "dbxfile/os.h"
#include "dbxfile/record.h"
#include "dbxfile/wholefile.h"

namespace dbxfile {

// Walks the whole records of a file front to back in blocks. `visit` gets each record and its
// offset and returns false to stop; `fragment`, when given, receives the bytes of a fragment at
// the end. Reports the file's length, taken once at the start, and the fragment's length (0 when
// there is none). NoFile when the file cannot be opened.
struct Walk {
    Status status = Status::Done;
    std::int32_t length = 0;
    std::int32_t fragmentLength = 0;
};
Walk walkRecords(const char* path, const std::function<bool(const char* record, std::int32_t offset)>& visit,
                 char* fragment = nullptr);

// A station file opened for a walk of the caller's own, as the walks above open it: the folder's
// lock held while it lives, the length taken once. Its whole records are read at any offset,
// also by several threads at once.
class RecordReader {
public:
    explicit RecordReader(const char* path);
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    // Its status (NoFile or Refused when it could not be opened), length and fragment's length.
    const Walk& walk() const { return walk_; }
    // Up to `count` bytes from byte `at` on into `to`; how many came (fewer once the file shrank).
    std::size_t read(char* to, std::size_t count, std::int64_t at) const;

private:
    FolderLock lock_;
    os::File file_;
    Walk walk_;
};

// The first whole record whose callsign equals `key`, copied to `out`, and where it lies; the
// file's length beside it.
struct Found {
    Status status = Status::Done;
    bool found = false;
    std::int32_t offset = 0;
    std::int32_t length = 0;
};
Found findFirst(const char* path, std::string_view key, char* out);

// Keeps in memory where each callsign first lies in the directory at `path`, so that findFirst
// there reads one record instead of the whole file, with the same results. The index is made by
// any whole walk of the file (the list lines, or the first lookup), checked against the file's
// stamp before each use, brought up to date by this process's own changes, and made anew when
// another program has changed the file. nullptr forgets it.
void keepCallsignIndex(const char* path);

// The list lines of a file, in file order: one a whole record, and one more for a fragment at
// the end, made of the fragment's bytes over the rest of the record before it.
Walk eachListLine(const char* path, const std::function<void(const char* line)>& take);
// The same lines in a sorted list box's order (by the text after ansiToUpper, equal lines in
// file order), handed on once the file is read and closed: a sorted list box takes each at its
// end, so that filling it grows with the lines and not faster.
Walk eachListLineSorted(const char* path, const std::function<void(const char* line)>& take);

// The length of a station file as the operations open it (a plain file, opened without blocking,
// under the folder's lock), for sizing what a walk of it is to fill: NoFile, or Refused after a
// notice, with no length, when it cannot be opened.
struct StationFileSize {
    Status status = Status::Done;
    std::int64_t bytes = 0;
    std::int64_t wholeRecords() const { return bytes / static_cast<std::int64_t>(kRecordSize); }
};
StationFileSize stationFileSize(const char* path);

// Whether a "quintara.jnl" is there beside the directory file, whatever it is (journal.h).
bool journalLeft();

// Makes the record at `index` in `out`; false to stop the writing, with *why saying so.
using RecordMaker = std::function<bool(std::uint32_t index, char* out, std::string* why)>;
// How a file written whole went: Done, or the sentence that tells the user why not.
struct Publication {
    Status status = Status::Done;
    std::string failure;
};
// Writes `count` records, made by `make` in turn, as `target`, whole (WholeFile): under a private
// name beside it, flushed and renamed over it, so that no reader ever sees half of them; a file
// that was there stays as it was when anything fails. Under the folder's exclusive lock; what a
// writer killed before its rename left beside the target is removed first. Fails
// "cannot write T: <the system's reason>" (WriteFailed), "<why>; nothing was written" when `make`
// stopped it (Refused), or "nothing was written" when the folder could not be had (Refused,
// after a notice).
Publication writeRecordsWhole(const char* target, std::uint32_t count, const RecordMaker& make);
// A new directory written so, where there is none: never past a journal that stands in the way
// (Refused, "nothing was written", after a notice), whose undo could otherwise remove the new
// directory as the one its change was to make.
Publication publishDirectory(std::uint32_t count, const RecordMaker& make);

// Where a record was stored.
struct Placement {
    Status status = Status::Done;
    bool replaced = false;
    std::int32_t offset = 0;                  // where the record now lies
    std::optional<std::int32_t> scannedLength;  // the directory's length, when it was scanned
};

// Appends one record and flushes it to disk. A fragment at the end, the bytes of a record never
// written whole, is overwritten, so that every record stays at a multiple of 438. A failed
// write leaves the file as it was. Creates the file when it does not exist; NoFile when even
// that fails.
Placement appendRecord(const char* path, const char* record);

// Stores `record` over the first whole record with the same callsign, else appends it.
Placement replaceOrAppend(const char* path, const char* record);

// Copies the directory to "temp.dbx", record by record, and puts the copy in its place in one
// rename: at every moment "quintara.dbx" holds the whole old directory or the whole new one.
// Abandoned without commit(), it removes "temp.dbx" and leaves the directory as it was.
class Rewrite {
public:
    Rewrite() = default;
    ~Rewrite();
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;
    // Removes a "temp.dbx" left by an interrupted deletion and opens the directory: NoFile when
    // there is none; Refused, after a notice, when it may not be changed.
    Status begin();
    // The next whole record of the old directory, and its offset; none past the last one (a
    // fragment at the end is never returned).
    std::optional<std::int32_t> next(char* record);
    // The same without a copy: *record points at the record where it was read, and stays
    // valid through the call after, whatever that call returns.
    std::optional<std::int32_t> next(const char** record);
    // Adds a record to the new directory; "temp.dbx" is made with the first one. Records kept
    // where next() read them, one after another, are written from there in one piece.
    Status keep(const char* record);
    // Flushes the copy to disk and renames it over the directory; with nothing kept, the
    // directory is removed instead.
    Status commit();
    std::int32_t length() const { return length_; }

private:
    Status flushPending();
    Status flushRun();
    Status write(const char* bytes, std::size_t count);
    std::optional<FolderLock> lock_;
    os::Handle in_ = os::kNoFile;
    WholeFile copy_;              // "temp.dbx", or beside the file a linked directory leads to
    bool copying_ = false;
    std::int32_t length_ = 0;
    std::int32_t next_ = 0;       // offset of the next record to hand out
    std::int32_t kept_ = 0;
    bool failed_ = false;
    Block block_;                 // the old directory's bytes from blockStart_ on
    Block previous_;              // the block before it, where the records handed out last may lie
    std::int32_t blockStart_ = 0;
    Block pending_;               // records kept and not yet written, copied
    std::size_t runStart_ = 0;    // or kept in block_ from here on, runBytes_ of them
    std::size_t runBytes_ = 0;
    std::int64_t copied_ = 0;     // the copy's length so far
};

// Rewrites the directory without the records whose callsign is `key`, atomically: the others go
// to "temp.dbx", which is flushed and then renamed over the directory; with none left, the
// directory is removed. A fragment at the end is dropped. `lastRecord` receives the old file's
// last whole record (hadRecord false when it had none). NoFile leaves everything as it was; so
// does WriteFailed.
struct Deletion {
    Status status = Status::Done;
    std::int32_t wholeRecords = 0;
    std::int32_t kept = 0;
    bool hadRecord = false;
};
Deletion deleteRecords(std::string_view key, char* lastRecord);

// Merges the update file's whole records into the directory: each replaces the first stored
// record with its callsign, or is appended (and a later update record with that callsign then
// replaces the appended one). A fragment at the end of the update file is not merged, and a
// notice says so. The update file is read twice: records written to it after the first reading
// are left for the next merge, with a notice; one changed to a callsign the first reading did
// not see, or cut off, makes the merge Refused, after a notice, and nothing is merged. A write
// that fails undoes the whole merge from the journal, as changeInPlace does below.
// `lastAppended` receives the last record appended, when one was; a merge that is not Done
// stored none of them.
struct Merge {
    Status status = Status::Done;
    bool updateMissing = false;
    bool databaseMissing = false;
    std::int32_t replaced = 0;
    std::int32_t appended = 0;
};
Merge mergeUpdate(const char* updatePath, const char* databasePath, char* lastAppended);

// Changes the directory in one walk: `change` sees each whole record in file order and, when it
// returns true, has put in `out` what is stored over it, in place; then every record `next`
// hands out (while it returns true) is appended, over a fragment at the end. Changes are
// written in runs as the walk goes, appended records in large pieces, and all is flushed to disk
// once at the end. A write that fails, or a refusal part-way, undoes the whole change from the
// journal: the directory is left as it was before (where even the undo cannot be written, the
// journal stays and the next operation undoes it). NoFile when there is no directory.
struct Change {
    Status status = Status::Done;
    std::int32_t changed = 0;
    std::int32_t appended = 0;
};
// `appending`, when the caller knows it, is the most records `next` hands out: a change that
// could pass the largest size the offsets reach is then refused before anything is written.
Change changeInPlace(const char* databasePath, const std::function<bool(const char* stored, char* out)>& change,
                     const std::function<bool(char* out)>& next, std::int64_t appending = 0);

}  // namespace dbxfile
