#include "database/dbxfile.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

#include "database/fileio.h"
#include "database/journal.h"

namespace dbxfile {

using namespace io;

namespace {

constexpr auto kRecord = static_cast<std::int32_t>(kRecordSize);
constexpr std::size_t kBlockRecords = 2048;  // about 900 KB a read
constexpr std::size_t kPendingBytes = kBlockRecords * kRecordSize;
// Records written over stored ones wait for a batch this large, so that their old bytes reach the
// journal with few flushes to disk: an update of ten thousand stations takes one.
constexpr std::size_t kOverwriteBytes = 8u << 20;

using Visitor = std::function<bool(const char* record, std::int32_t offset)>;

// The walk over an open file, in blocks, up to the length taken at its start. A template, so
// that the visit of each of a million records is a plain call.
template <typename Visit>
bool walkOpen(int fd, Walk* walk, const Visit& visit, char* fragment) {
    walk->length = lengthOf(fd);
    walk->fragmentLength = walk->length % kRecord;
    std::int32_t whole = walk->length - walk->fragmentLength;
    std::vector<char> block(std::min<std::size_t>(kBlockRecords * kRecordSize, static_cast<std::size_t>(whole)));
    for (std::int32_t at = 0; at < whole;) {
        std::size_t want = std::min<std::size_t>(block.size(), static_cast<std::size_t>(whole - at));
        std::size_t got = 0;
        readFully(fd, block.data(), want, at, &got);
        std::size_t records = got / kRecordSize;
        for (std::size_t i = 0; i < records; ++i)
            if (!visit(block.data() + i * kRecordSize, at + static_cast<std::int32_t>(i * kRecordSize))) return true;
        if (got < want) return true;  // the file shrank under us
        at += static_cast<std::int32_t>(got);
    }
    if (fragment && walk->fragmentLength > 0) {
        std::size_t got = 0;
        readFully(fd, fragment, static_cast<std::size_t>(walk->fragmentLength), whole, &got);
        walk->fragmentLength = static_cast<std::int32_t>(got);
    }
    return true;
}

bool sameCallsign(const char* record, std::string_view key) { return callsignOf(record) == key; }

// Appends at the end of the whole records of an open file: a fragment there is overwritten.
// On failure the file gets back its old length and fragment.
Status appendOpen(int fd, const char* record, std::int32_t* offset) {
    std::int32_t length = lengthOf(fd);
    std::int32_t whole = length - length % kRecord;
    char fragment[kRecordSize];
    std::size_t fragmentBytes = 0;
    if (length > whole) readFully(fd, fragment, static_cast<std::size_t>(length - whole), whole, &fragmentBytes);
    if (!writeFully(fd, record, kRecordSize, whole) || !flushToDisk(fd)) {
        if (ftruncate(fd, whole) == 0 && fragmentBytes > 0) writeFully(fd, fragment, fragmentBytes, whole);
        return Status::WriteFailed;
    }
    if (offset) *offset = whole;
    return Status::Done;
}

// Writes a record over the one at `at`, its old bytes journaled first; on failure they go back.
Status replaceAt(int fd, const char* record, std::int32_t at, Journal& journal) {
    char old[kRecordSize];
    std::size_t got = 0;
    readFully(fd, old, kRecordSize, at, &got);
    journal.keep(at, old, got);
    if (journal.sync() != Status::Done) return Status::WriteFailed;
    if (!writeFully(fd, record, kRecordSize, at) || !flushToDisk(fd)) {
        writeFully(fd, old, got, at);
        return Status::WriteFailed;
    }
    return Status::Done;
}

// Where lock counts live: one lock a process, taken again by nested operations.
struct LockState {
    int fd = -1;
    int depth = 0;
    FolderLock::Mode mode = FolderLock::Shared;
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

std::string_view callsignOf(const char* record) { return textAt(record, 0); }

std::string_view textAt(const char* record, std::size_t offset) {
    if (offset >= kRecordSize) return {};
    const void* end = std::memchr(record + offset, '\0', kRecordSize - offset);
    std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - (record + offset))
                             : kRecordSize - offset;
    return std::string_view(record + offset, length);
}

// Taken again inside an operation that holds it already, the lock only counts; the program's
// operations never ask for exclusive inside shared, which flock cannot change atomically.
FolderLock::FolderLock(Mode mode) { take(mode, std::chrono::milliseconds::max()); }

FolderLock::FolderLock(Mode mode, std::chrono::milliseconds patience) { take(mode, patience); }

void FolderLock::take(Mode mode, std::chrono::milliseconds patience) {
    LockState& s = lockState();
    if (s.depth > 0) {
        ++s.depth;
        if (mode == Exclusive && s.mode == Shared && s.fd >= 0 && flockRetry(s.fd, LOCK_EX)) s.mode = Exclusive;
        return;
    }
    const int operation = mode == Exclusive ? LOCK_EX : LOCK_SH;
    int fd = openFile(".", O_RDONLY | O_DIRECTORY);
    if (fd >= 0 && patience == std::chrono::milliseconds::max()) {
        if (!flockRetry(fd, operation)) fd = (close(fd), -1);  // a folder that cannot be locked still works
    } else if (fd >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (flock(fd, operation | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                fd = (close(fd), -1);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                close(fd);
                held_ = false;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (fd >= 0) undoLeftChange(fd, mode);
    s.fd = fd;
    s.mode = mode;
    s.depth = 1;
    owner_ = true;
}

FolderLock::~FolderLock() {
    if (!held_) return;
    LockState& s = lockState();
    if (--s.depth > 0 || !owner_) return;
    if (s.fd >= 0) close(s.fd);  // closing the descriptor releases the lock
    s.fd = -1;
}

Status walkRecords(const char* path, Walk* walk, const Visitor& visit, char* fragment) {
    FolderLock lock(FolderLock::Shared);
    Fd fd(openFile(path, O_RDONLY));
    if (!fd) return Status::NoFile;
    Walk ignored;
    walkOpen(fd.get(), walk ? walk : &ignored, visit, fragment);
    return Status::Done;
}

void listLine(const char* record, char* zeile) {
    std::string_view call = callsignOf(record);
    std::string_view name = textAt(record, kName.offset);
    std::snprintf(zeile, kListLineMax + 1, "%-25.*s%-.*s", static_cast<int>(call.size()), call.data(),
                  static_cast<int>(name.size()), name.data());
}

Status eachListLine(const char* path, Walk* walk, const std::function<void(const char* zeile)>& take) {
    char list_rec[kRecordSize] = {};
    char zeile[kListLineMax + 1] = {};
    Walk ignored;
    Walk& w = walk ? *walk : ignored;
    Status status = walkRecords(path, &w, [&](const char* record, std::int32_t) {
        std::memcpy(list_rec, record, kRecordSize);
        listLine(list_rec, zeile);
        take(zeile);
        return true;
    }, list_rec);
    if (status == Status::Done && w.fragmentLength > 0) {
        listLine(list_rec, zeile);
        take(zeile);
    }
    return status;
}

Status findFirst(const char* path, std::string_view key, char* out, std::int32_t* offset, bool* found, Walk* walk) {
    *found = false;
    return walkRecords(path, walk, [&](const char* record, std::int32_t at) {
        if (!sameCallsign(record, key)) return true;
        std::memcpy(out, record, kRecordSize);
        *offset = at;
        *found = true;
        return false;
    });
}

Status appendRecord(const char* path, const char* record, std::int32_t* offset) {
    FolderLock lock(FolderLock::Exclusive);
    Fd existing(openFile(path, O_RDWR));
    if (!existing && errno != ENOENT) return Status::NoFile;
    Journal journal;
    journal.begin(path, existing.get());
    if (journal.sync() != Status::Done) return Status::WriteFailed;
    Fd created(existing ? -1 : openFile(path, O_RDWR | O_CREAT));
    const int fd = existing ? existing.get() : created.get();
    if (fd < 0) return Status::NoFile;
    return appendOpen(fd, record, offset);
}

Status replaceOrAppend(const char* path, const char* record, Placement* where) {
    FolderLock lock(FolderLock::Exclusive);
    Placement ignored;
    Placement& place = where ? *where : ignored;
    place = Placement{};
    Fd fd(openFile(path, O_RDWR));
    if (!fd) {
        if (errno != ENOENT) return Status::NoFile;
        return appendRecord(path, record, &place.offset);
    }
    std::string_view key = callsignOf(record);
    Walk walk;
    bool found = false;
    walkOpen(fd.get(), &walk, [&](const char* stored, std::int32_t at) {
        if (!sameCallsign(stored, key)) return true;
        found = true;
        place.offset = at;
        return false;
    }, nullptr);
    place.scanned = true;
    Journal journal;
    journal.begin(path, fd.get());
    if (!found) {
        place.cursor = (walk.length / kRecord + 1) * kRecord;
        if (journal.sync() != Status::Done) return Status::WriteFailed;
        return appendOpen(fd.get(), record, &place.offset);
    }
    place.replaced = true;
    place.cursor = place.offset + kRecord;
    return replaceAt(fd.get(), record, place.offset, journal);
}

Rewrite::~Rewrite() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) {
        close(out_);
        unlink(kTemp);  // abandoned: the old directory stays as it was
    }
}

Status Rewrite::begin() {
    lock_.emplace(FolderLock::Exclusive);
    unlink(kTemp);  // the left-over of an interrupted deletion
    in_ = openFile(kDatabase, O_RDONLY);
    if (in_ < 0) return Status::NoFile;
    struct stat st {};
    if (fstat(in_, &st) == 0) mode_ = st.st_mode & 07777;
    length_ = lengthOf(in_);
    return Status::Done;
}

bool Rewrite::next(char* record, std::int32_t* offset) {
    if (in_ < 0 || next_ + kRecord > length_) return false;
    std::int32_t blockEnd = blockStart_ + static_cast<std::int32_t>(block_.size());
    if (block_.empty() || next_ + kRecord > blockEnd) {
        std::int32_t whole = length_ - length_ % kRecord;
        block_.resize(std::min<std::size_t>(kBlockRecords * kRecordSize, static_cast<std::size_t>(whole - next_)));
        std::size_t got = 0;
        readFully(in_, block_.data(), block_.size(), next_, &got);
        block_.resize(got - got % kRecordSize);
        blockStart_ = next_;
        if (block_.empty()) return false;
    }
    std::memcpy(record, block_.data() + (next_ - blockStart_), kRecordSize);
    if (offset) *offset = next_;
    next_ += kRecord;
    return true;
}

Status Rewrite::keep(const char* record) {
    if (failed_) return Status::WriteFailed;
    if (out_ < 0) {
        out_ = openFile(kTemp, O_WRONLY | O_CREAT | O_TRUNC);
        if (out_ < 0) {
            failed_ = true;
            return Status::WriteFailed;
        }
        fchmod(out_, mode_);
    }
    pending_.insert(pending_.end(), record, record + kRecordSize);
    ++kept_;
    return pending_.size() >= kPendingBytes ? flushPending() : Status::Done;
}

Status Rewrite::flushPending() {
    if (pending_.empty()) return Status::Done;
    off_t at = lseek(out_, 0, SEEK_END);
    bool written = at >= 0 && writeFully(out_, pending_.data(), pending_.size(), static_cast<std::int32_t>(at));
    pending_.clear();
    if (!written) failed_ = true;
    return written ? Status::Done : Status::WriteFailed;
}

Status Rewrite::commit() {
    if (in_ < 0) return Status::NoFile;
    if (kept_ == 0) {
        if (unlink(kDatabase) != 0 && errno != ENOENT) return Status::WriteFailed;
    } else {
        if (flushPending() != Status::Done || failed_ || !flushToDisk(out_)) return Status::WriteFailed;
        int out = std::exchange(out_, -1);
        if (close(out) != 0 || rename(kTemp, kDatabase) != 0) {
            unlink(kTemp);
            return Status::WriteFailed;
        }
    }
    flushFolder();  // the new name, or its absence, on disk too
    close(std::exchange(in_, -1));
    return Status::Done;
}

Status deleteRecords(std::string_view key, char* lastRecord, Deletion* result) {
    Deletion ignored;
    Deletion& d = result ? *result : ignored;
    d = Deletion{};
    Rewrite rewrite;
    if (rewrite.begin() == Status::NoFile) return Status::NoFile;
    char record[kRecordSize];
    while (rewrite.next(record)) {
        ++d.wholeRecords;
        std::memcpy(lastRecord, record, kRecordSize);
        d.hadRecord = true;
        if (sameCallsign(record, key)) continue;
        if (rewrite.keep(record) != Status::Done) return Status::WriteFailed;
        ++d.kept;
    }
    return rewrite.commit();
}

namespace {

// The whole records of the update file in order, read in blocks by the same walk as the
// directory's; stops at the first record whose application fails.
template <typename Apply>
Status eachUpdate(int fd, const Apply& apply) {
    Status status = Status::Done;
    Walk walk;
    walkOpen(fd, &walk, [&](const char* record, std::int32_t) {
        status = apply(record);
        return status == Status::Done;
    }, nullptr);
    return status;
}

// The callsigns of an update file, each with the offset of its first stored record. A million
// stored records are looked up in it, most of them in vain: a small bit set answers those
// before any hashing of the whole callsign.
class UpdateKeys {
public:
    struct Slot {
        std::int32_t offset = -1;    // the first stored or appended record; -1 while there is none
        std::int32_t original = -1;  // the stored record's bytes before the merge, in originals_
    };
    UpdateKeys() : seen_(kFilterBits / 64) {}
    void add(std::string_view key) {
        if (find(key)) return;
        names_.emplace_back(key);
        slots_.emplace(names_.back(), Slot{});
        std::uint32_t bit = quickHash(key);
        seen_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    Slot* find(std::string_view key) {
        std::uint32_t bit = quickHash(key);
        if (!(seen_[bit / 64] & (std::uint64_t{1} << (bit % 64)))) return nullptr;
        auto it = slots_.find(key);
        return it == slots_.end() ? nullptr : &it->second;
    }
    // A stored record: the first one of a callsign the update names is remembered, with its
    // bytes, so that a failed replacement can put them back.
    void noteStored(std::string_view key, std::int32_t at, const char* record) {
        Slot* slot = find(key);
        if (!slot || slot->offset >= 0) return;
        slot->offset = at;
        slot->original = static_cast<std::int32_t>(originals_.size() / kRecordSize);
        originals_.insert(originals_.end(), record, record + kRecordSize);
    }
    const char* original(const Slot& slot) const {
        return slot.original < 0 ? nullptr : originals_.data() + static_cast<std::size_t>(slot.original) * kRecordSize;
    }

private:
    static constexpr std::uint32_t kFilterBits = 1u << 17;
    static std::uint32_t quickHash(std::string_view key) {
        std::uint64_t head = 0;
        std::memcpy(&head, key.data(), std::min<std::size_t>(key.size(), sizeof head));
        std::uint64_t mixed = (head ^ (key.size() * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
        return static_cast<std::uint32_t>(mixed >> 47);  // 17 bits
    }
    std::vector<std::uint64_t> seen_;
    std::deque<std::string> names_;  // stable: the map's keys point into them
    std::unordered_map<std::string_view, Slot> slots_;
    std::vector<char> originals_;
};

}  // namespace

// Records to be written over stored ones, gathered so that the old bytes of a whole batch go to
// the journal in one flush, and neighbours are written in one piece. A write that fails puts
// back the old bytes of the run it was writing and stops: the runs before it stay written.
class Overwrites {
public:
    Overwrites(int fd, Journal& journal) : fd_(fd), journal_(journal) {}
    Status add(std::int32_t at, const char* fresh, const char* old) {
        if (runs_.empty() || at != runs_.back().at + runs_.back().bytes) runs_.push_back({at, 0, fresh_.size()});
        runs_.back().bytes += kRecord;
        fresh_.insert(fresh_.end(), fresh, fresh + kRecordSize);
        old_.insert(old_.end(), old, old + kRecordSize);
        return fresh_.size() >= kOverwriteBytes ? flush() : Status::Done;
    }
    Status flush() {
        if (runs_.empty()) return Status::Done;
        for (const Run& run : runs_) journal_.keep(run.at, old_.data() + run.from, static_cast<std::size_t>(run.bytes));
        Status status = journal_.sync();
        for (const Run& run : runs_) {
            if (status != Status::Done) break;
            const auto bytes = static_cast<std::size_t>(run.bytes);
            if (writeFully(fd_, fresh_.data() + run.from, bytes, run.at)) continue;
            writeFully(fd_, old_.data() + run.from, bytes, run.at);
            status = Status::WriteFailed;
        }
        runs_.clear();
        fresh_.clear();
        old_.clear();
        return status;
    }

private:
    struct Run {
        std::int32_t at;
        std::int32_t bytes;
        std::size_t from;  // where its records lie in fresh_ and old_
    };
    int fd_;
    Journal& journal_;
    std::vector<Run> runs_;
    std::vector<char> fresh_;
    std::vector<char> old_;
};

// Applies records to the directory: replacements through Overwrites, appended records gathered
// and written in large pieces behind the whole records (a fragment there is overwritten). A
// write that fails is undone: the old record goes back, or the file gets back its length and
// fragment.
class MergeWriter {
public:
    MergeWriter(int fd, std::int32_t length, Journal& journal)
        : fd_(fd), length_(length), end_(length - length % kRecord), journal_(journal), overwrites_(fd, journal) {
        if (length_ > end_) readFully(fd_, fragment_, static_cast<std::size_t>(length_ - end_), end_, &fragmentBytes_);
        written_ = end_;
    }
    // Stores over the record at `at`, which `original` held before the merge (null for one
    // appended by it), or which is still waiting among the appended ones.
    Status replace(const char* record, std::int32_t at, const char* original) {
        if (at >= written_) {
            std::memcpy(pending_.data() + (at - written_), record, kRecordSize);
            return Status::Done;
        }
        char appended[kRecordSize] = {};
        std::size_t got = 0;
        if (!original) readFully(fd_, appended, kRecordSize, at, &got);
        return overwrites_.add(at, record, original ? original : appended);
    }
    Status append(const char* record, std::int32_t* at) {
        *at = written_ + static_cast<std::int32_t>(pending_.size());
        pending_.insert(pending_.end(), record, record + kRecordSize);
        return pending_.size() >= kPendingBytes ? flushAppended() : Status::Done;
    }
    // Everything still gathered, written; then all of it flushed to disk.
    Status finish() {
        Status status = overwrites_.flush();
        if (status == Status::Done) status = flushAppended();
        if (status == Status::Done && !flushToDisk(fd_)) status = Status::WriteFailed;
        return status;
    }

private:
    Status flushAppended() {
        if (pending_.empty()) return Status::Done;
        if (journal_.sync() != Status::Done) return Status::WriteFailed;
        if (!writeFully(fd_, pending_.data(), pending_.size(), written_)) {
            if (ftruncate(fd_, std::max(written_, length_)) == 0 && written_ == end_ && fragmentBytes_ > 0)
                writeFully(fd_, fragment_, fragmentBytes_, end_);
            pending_.clear();
            return Status::WriteFailed;
        }
        written_ += static_cast<std::int32_t>(pending_.size());
        pending_.clear();
        return Status::Done;
    }

    int fd_;
    std::int32_t length_;
    std::int32_t end_;      // where the whole records ended before the merge
    std::int32_t written_;  // where the appended records written so far end
    Journal& journal_;
    Overwrites overwrites_;
    std::vector<char> pending_;
    char fragment_[kRecordSize];
    std::size_t fragmentBytes_ = 0;
};

Merge mergeUpdate(const char* updatePath, const char* databasePath, char* lastAppended) {
    Merge m;
    FolderLock lock(FolderLock::Exclusive);
    Fd update(openFile(updatePath, O_RDONLY));
    if (!update) {
        m.updateMissing = true;
        m.status = Status::NoFile;
        return m;
    }
    if (lengthOf(update.get()) < kRecord) return m;  // no whole record: nothing to merge
    Fd database(openFile(databasePath, O_RDWR));
    if (!database) {
        m.databaseMissing = true;
        m.status = Status::NoFile;
        return m;
    }
    // Where the first stored record of each callsign the update names lies, and what it holds.
    UpdateKeys first;
    eachUpdate(update.get(), [&](const char* record) {
        first.add(callsignOf(record));
        return Status::Done;
    });
    Walk walk;
    walkOpen(database.get(), &walk, [&](const char* stored, std::int32_t at) {
        first.noteStored(callsignOf(stored), at, stored);
        return true;
    }, nullptr);
    Journal journal;
    journal.begin(databasePath, database.get());
    MergeWriter writer(database.get(), walk.length, journal);
    m.status = eachUpdate(update.get(), [&](const char* record) {
        UpdateKeys::Slot& slot = *first.find(callsignOf(record));
        if (slot.offset >= 0) {
            ++m.replaced;
            return writer.replace(record, slot.offset, first.original(slot));
        }
        if (Status s = writer.append(record, &slot.offset); s != Status::Done) return s;
        ++m.appended;
        std::memcpy(lastAppended, record, kRecordSize);
        return Status::Done;
    });
    if (m.status == Status::Done) m.status = writer.finish();
    return m;
}

Change changeInPlace(const char* databasePath, const std::function<bool(const char* stored, char* out)>& change,
                     const std::function<bool(char* out)>& next) {
    Change c;
    FolderLock lock(FolderLock::Exclusive);
    Fd fd(openFile(databasePath, O_RDWR));
    if (!fd) {
        c.status = Status::NoFile;
        return c;
    }
    Journal journal;
    journal.begin(databasePath, fd.get());
    MergeWriter writer(fd.get(), lengthOf(fd.get()), journal);
    char out[kRecordSize];
    Walk walk;
    walkOpen(fd.get(), &walk, [&](const char* stored, std::int32_t at) {
        if (!change(stored, out)) return true;
        c.status = writer.replace(out, at, stored);
        ++c.changed;
        return c.status == Status::Done;
    }, nullptr);
    for (std::int32_t at = 0; c.status == Status::Done && next(out);)
        if ((c.status = writer.append(out, &at)) == Status::Done) ++c.appended;
    if (c.status == Status::Done) c.status = writer.finish();
    return c;
}

}  // namespace dbxfile
