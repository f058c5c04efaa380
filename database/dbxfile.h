// dbxfile.h: the work on the station files, without any window.
//
// The directory "quintara.dbx", the update file "quintara.upd" and the temporary file
// "temp.dbx" are bare sequences of 438-byte station records, record k at byte 438 * k, read
// and written as raw bytes. A file whose length is not a multiple of 438 ends in a fragment.
//
// Everything here is plain standard C++ and POSIX: the program's named operations (dbx.h) call
// it and add their message boxes and list lines; the command-line tool and the benchmarks use
// it directly. Files are read in large sequential blocks and never held in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "database/wholefile.h"

namespace dbxfile {

constexpr std::size_t kRecordSize = 438;

// The thirteen fields in their order: where each starts, how many bytes it holds (terminator
// included), its name in the files dbxtool reads and writes, its label on the record card, and
// how many bytes the edit form reads of it, terminator included (the date of birth's count is its
// whole capacity, as the form has always read it).
struct Field {
    const char* name;
    std::size_t offset;
    std::size_t capacity;
    const char* label;
    int formCount;
};
constexpr Field kFields[13] = {
    {"call",       0,   12, "CALL",       11}, {"oldcall", 12,  35, "OLD CALL",   34},
    {"name",       47,  33, "Name",       32}, {"geburtstag", 80, 11, "Born on", 11},
    {"strasse",    91,  65, "Address",    64}, {"plz",     156, 7,  "ZIP",        6},
    {"ort",        163, 41, "Town",       40}, {"dok",     204, 5,  "DOK",        4},
    {"qth_loc",    209, 9,  "QTH-Loc",    8},  {"tel",     218, 25, "Tel",        24},
    {"e_mail",     243, 65, "E-Mail",     64}, {"pr_adr",  308, 65, "PR-Address", 64},
    {"notiz",      373, 65, "Comment",    64},
};
static_assert(kFields[12].offset + kFields[12].capacity == kRecordSize);
constexpr Field kCall = kFields[0];
constexpr Field kName = kFields[2];

constexpr const char* kDatabase = "quintara.dbx";
constexpr const char* kUpdate = "quintara.upd";
constexpr const char* kTemp = "temp.dbx";
constexpr const char* kLockFile = "quintara.lck";

// The record offsets are 32-bit signed byte counts, so a file is read and written only up to
// kLargestLength bytes; the last whole record that fits ends at kLargestWhole (4,902,930
// records). No change ever makes a directory longer.
constexpr std::int64_t kLargestLength = INT32_MAX;
constexpr std::int64_t kLargestWhole = kLargestLength / kRecordSize * kRecordSize;

// A record's callsign: the zero-terminated string at its first byte. A record without any zero
// byte has all its 438 bytes as callsign; the compare never reads past the record.
std::string_view callsignOf(const char* record);
// The zero-terminated text that starts at `offset`, never reaching past the record's end.
std::string_view textAt(const char* record, std::size_t offset);

// Refused: a file of the folder stood in the way (no plain file, a journal that does not fit, a
// directory at its largest size, a lock that could not be had) and nothing was changed; a notice
// says what and why.
enum class Status { Done, NoFile, WriteFailed, Refused };

// What the file work has to tell the user beyond a status, in plain words, each naming the file:
// a journal refused and moved aside, a file that is no plain file, a directory too large, a lock
// that could not be had. They wait until someone takes them; the program shows them in message
// boxes, dbxtool on standard error.
std::vector<std::string> takeNotices();
bool noticesPending();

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

// Walks the whole records of a file front to back in blocks. `visit` gets each record and its
// offset and returns false to stop. Reports the file's length, taken once at the start, and the
// fragment at its end (fragmentLength 0 when there is none). NoFile when it cannot be opened.
struct Walk {
    std::int32_t length = 0;
    std::int32_t fragmentLength = 0;
};
Status walkRecords(const char* path, Walk* walk,
                   const std::function<bool(const char* record, std::int32_t offset)>& visit,
                   char* fragment = nullptr);

// The first whole record whose callsign equals `key`: copied to `out`, its offset to `offset`.
// Returns Done with *found set, or NoFile. `walk`, when given, receives the file's length.
Status findFirst(const char* path, std::string_view key, char* out, std::int32_t* offset, bool* found,
                 Walk* walk = nullptr);

// The list form's line of a record: its callsign left-aligned in 25 columns, then its name,
// cut to kListLineMax characters. `zeile` holds kListLineMax + 1 bytes.
constexpr std::size_t kListLineMax = 65;
void listLine(const char* record, char* zeile);

// The list lines of a file, in file order: one a whole record, and one more for a fragment at
// the end, made of the fragment's bytes over the rest of the record before it.
Status eachListLine(const char* path, Walk* walk, const std::function<void(const char* zeile)>& take);

// Appends one record and flushes it to disk. A fragment at the end, the bytes of a record never
// written whole, is overwritten, so that every record stays at a multiple of 438. A failed
// write leaves the file as it was. Creates the file when it does not exist; NoFile when even
// that fails. `offset`, when given, receives where the record went.
Status appendRecord(const char* path, const char* record, std::int32_t* offset = nullptr);

// Stores `record` over the first whole record with the same callsign, else appends it.
struct Placement {
    bool replaced = false;
    std::int32_t offset = 0;  // where the record now lies
    std::int32_t length = 0;  // the directory's length when it was scanned
    bool scanned = false;     // false when there was no file to scan
};
Status replaceOrAppend(const char* path, const char* record, Placement* where = nullptr);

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
    // The next whole record of the old directory, at *offset; false past the last one (a
    // fragment at the end is never returned).
    bool next(char* record, std::int32_t* offset = nullptr);
    // Adds a record to the new directory; "temp.dbx" is made with the first one.
    Status keep(const char* record);
    // Flushes the copy to disk and renames it over the directory; with nothing kept, the
    // directory is removed instead.
    Status commit();
    std::int32_t length() const { return length_; }

private:
    Status flushPending();
    std::optional<FolderLock> lock_;
    int in_ = -1;
    WholeFile copy_;              // "temp.dbx", or beside the file a linked directory leads to
    bool copying_ = false;
    std::int32_t length_ = 0;
    std::int32_t next_ = 0;       // offset of the next record to hand out
    std::int32_t kept_ = 0;
    bool failed_ = false;
    std::vector<char> block_;     // the old directory's bytes from blockStart_ on
    std::int32_t blockStart_ = 0;
    std::vector<char> pending_;   // records kept and not yet written
};

// Rewrites the directory without the records whose callsign is `key`, atomically: the others go
// to "temp.dbx", which is flushed and then renamed over the directory; with none left, the
// directory is removed. A fragment at the end is dropped. `lastRecord` receives the old file's
// last whole record (*hadRecord false when it had none). NoFile leaves everything as it was; so
// does WriteFailed.
struct Deletion {
    std::int32_t wholeRecords = 0;
    std::int32_t kept = 0;
    bool hadRecord = false;
};
Status deleteRecords(std::string_view key, char* lastRecord, Deletion* result);

// Merges the update file's whole records into the directory: each replaces the first stored
// record with its callsign, or is appended (and a later update record with that callsign then
// replaces the appended one). A fragment at the end of the update file is not merged.
// `lastAppended` receives the last record appended (*appended false when none was).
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
// once at the end. A write that fails puts back the old bytes of what it was writing and stops:
// every record stays whole, the changes before it stay made. NoFile when there is no directory.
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
