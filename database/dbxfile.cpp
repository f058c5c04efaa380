#include "database/dbxfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

#include "database/fileio.h"
#include "database/journal.h"
#include "database/notices.h"
#include "database/wholefile.h"

namespace dbxfile {

using namespace io;

namespace {

constexpr auto kRecord = static_cast<std::int32_t>(kRecordSize);
constexpr std::size_t kBlockRecords = 2048;  // about 900 KB a read
constexpr std::size_t kPendingBytes = kBlockRecords * kRecordSize;
// Records written over stored ones wait for a batch this large, so that their old bytes reach the
// journal with few flushes to disk: an update of ten thousand stations takes one.
constexpr std::size_t kOverwriteBytes = 8u << 20;
// Appended records wait for a batch as large, for the same reason: each batch's checksums go to
// the journal, flushed, before the batch is written.
constexpr std::size_t kAppendBytes = kOverwriteBytes;

using Visitor = std::function<bool(const char* record, std::int32_t offset)>;

std::string bytesText(std::int64_t n) { return std::to_string(n) + " bytes"; }

// A directory larger than the offsets reach was made elsewhere: it is read up to there, and
// nothing in it is changed, so that nothing past the limit is ever cut or written over.
void tellTooLarge(std::int64_t size) {
    tellOnce(inFolder(kDatabase) + " holds " + bytesText(size) + ", more than the " + bytesText(kLargestLength) +
             " its record offsets reach: only its first " + std::to_string(kLargestWhole / kRecord) +
             " stations are read, and no change is made to it");
}

bool tooLargeToChange(int fd) {
    const std::int64_t size = sizeOf(fd);
    if (size <= kLargestLength) return false;
    tellTooLarge(size);
    return true;
}

// The length the record offsets count: the file's own, or up to the last whole record below
// the limit.
std::int32_t lengthOf(int fd) {
    const std::int64_t size = sizeOf(fd);
    if (size <= kLargestLength) return static_cast<std::int32_t>(size);
    tellTooLarge(size);
    return static_cast<std::int32_t>(kLargestWhole);
}

// Opens a file of the folder as every operation does (openRegular); one that is there but no
// plain file leaves a notice that names it. errno tells the rest.
int openStationFile(const char* path, int flags) {
    const int fd = openRegular(path, flags);
    if (fd < 0 && errno == EINVAL) {
        tell(inFolder(path) + " is " + kindOf(path) + ", not a plain file: it is neither read nor written");
        errno = EINVAL;
    }
    return fd;
}

// The walk over an open file, in blocks, up to the length taken at its start. A template, so
// that the visit of each of a million records is a plain call.
template <typename Visit>
bool walkOpen(int fd, Walk* walk, const Visit& visit, char* fragment) {
    walk->length = lengthOf(fd);
    walk->fragmentLength = walk->length % kRecord;
    const std::int64_t whole = walk->length - walk->fragmentLength;
    std::vector<char> block(std::min<std::size_t>(kBlockRecords * kRecordSize, static_cast<std::size_t>(whole)));
    for (std::int64_t at = 0; at < whole;) {
        std::size_t want = std::min<std::size_t>(block.size(), static_cast<std::size_t>(whole - at));
        std::size_t got = 0;
        readFully(fd, block.data(), want, at, &got);
        std::size_t records = got / kRecordSize;
        for (std::size_t i = 0; i < records; ++i)
            if (!visit(block.data() + i * kRecordSize, static_cast<std::int32_t>(at + i * kRecordSize))) return true;
        if (got < want) return true;  // the file shrank under us
        at += static_cast<std::int64_t>(got);
    }
    if (fragment && walk->fragmentLength > 0) {
        std::size_t got = 0;
        readFully(fd, fragment, static_cast<std::size_t>(walk->fragmentLength), whole, &got);
        walk->fragmentLength = static_cast<std::int32_t>(got);
    }
    return true;
}

bool sameCallsign(const char* record, std::string_view key) { return callsignOf(record) == key; }

// Whether `count` more records fit behind the whole records that end at `whole`; a notice says
// so when they do not.
bool roomFor(std::int64_t whole, std::int64_t count) {
    if (whole + count * kRecord <= kLargestWhole) return true;
    tell(inFolder(kDatabase) + " would pass the largest size its record offsets reach (" +
         bytesText(kLargestLength) + ", " + std::to_string(kLargestWhole / kRecord) +
         " stations): nothing was written");
    return false;
}

// Appends at the end of the whole records of an open file: a fragment there is overwritten.
// The journal gets the record first, unless it has it already. On failure the file gets back its
// old length and fragment.
Status appendOpen(int fd, const char* record, std::int32_t* offset, Journal& journal, bool journaled = false) {
    if (tooLargeToChange(fd)) return Status::Refused;
    std::int32_t length = lengthOf(fd);
    std::int32_t whole = length - length % kRecord;
    if (!roomFor(whole, 1)) return Status::Refused;
    if (!journaled) journal.keepAppended(whole, record, kRecordSize);
    if (Status s = journal.sync(); s != Status::Done) return s;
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
    if (!readFully(fd, old, kRecordSize, at, &got) || got < kRecordSize) return Status::WriteFailed;
    journal.keep(at, old, record, kRecordSize);
    if (Status s = journal.sync(); s != Status::Done) return s;
    if (!writeFully(fd, record, kRecordSize, at) || !flushToDisk(fd)) {
        writeFully(fd, old, got, at);
        return Status::WriteFailed;
    }
    return Status::Done;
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

namespace {

// What a failed open of a station file means: not there, or not to be touched.
Status openFailed() { return errno == EINVAL ? Status::Refused : Status::NoFile; }

// An update file that is the directory itself, under another name or through a link, would
// merge the directory into itself.
bool isSameFile(int update, int database, const char* updatePath) {
    struct stat u {}, d {};
    if (fstat(update, &u) != 0 || fstat(database, &d) != 0 || u.st_dev != d.st_dev || u.st_ino != d.st_ino)
        return false;
    tell(inFolder(updatePath) + " is " + kDatabase + " itself: the directory is not merged into itself");
    return true;
}

}  // namespace

Status walkRecords(const char* path, Walk* walk, const Visitor& visit, char* fragment) {
    FolderLock lock(FolderLock::Shared);
    if (lock.outcome() == FolderLock::Busy) return Status::Refused;
    Fd fd(openStationFile(path, O_RDONLY));
    if (!fd) return openFailed();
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
    if (!lock.held()) return Status::Refused;
    Fd existing(openStationFile(path, O_RDWR));
    if (!existing && errno != ENOENT) return openFailed();
    Journal journal;
    journal.begin(existing.get());
    if (existing) return appendOpen(existing.get(), record, offset, journal);
    // A new directory: made exclusively, so that a link under its name, even one that leads
    // nowhere, is never followed to make a file elsewhere.
    journal.keepAppended(0, record, kRecordSize);
    if (Status s = journal.sync(); s != Status::Done) return s;
    Fd created(openFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW));
    if (!created) {
        if (errno == EEXIST) tell(inFolder(path) + " is " + kindOf(path) + ": nothing was written");
        return errno == EEXIST ? Status::Refused : Status::NoFile;
    }
    return appendOpen(created.get(), record, offset, journal, true);
}

Status replaceOrAppend(const char* path, const char* record, Placement* where) {
    FolderLock lock(FolderLock::Exclusive);
    if (!lock.held()) return Status::Refused;
    Placement ignored;
    Placement& place = where ? *where : ignored;
    place = Placement{};
    Fd fd(openStationFile(path, O_RDWR));
    if (!fd) {
        if (errno != ENOENT) return openFailed();
        return appendRecord(path, record, &place.offset);
    }
    if (tooLargeToChange(fd.get())) return Status::Refused;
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
    place.length = walk.length;
    Journal journal;
    journal.begin(fd.get());
    if (!found) {
        return appendOpen(fd.get(), record, &place.offset, journal);
    }
    place.replaced = true;
    return replaceAt(fd.get(), record, place.offset, journal);
}

Rewrite::~Rewrite() {
    if (in_ >= 0) close(in_);  // an abandoned copy goes with copy_: the old directory stays
}

Status Rewrite::begin() {
    lock_.emplace(FolderLock::Exclusive);
    if (!lock_->held()) return access(kDatabase, F_OK) == 0 ? Status::Refused : Status::NoFile;
    if (journalInTheWay()) return Status::Refused;
    unlink(kTemp);  // the left-over of an interrupted deletion, or anything put under its name
    removeLeftTemporaries(kDatabase);  // and of an import into a folder without directory
    in_ = openStationFile(kDatabase, O_RDONLY);
    if (in_ < 0) return openFailed();
    if (tooLargeToChange(in_)) return Status::Refused;
    length_ = lengthOf(in_);
    return Status::Done;
}

bool Rewrite::next(char* record, std::int32_t* offset) {
    if (in_ < 0 || std::int64_t{next_} + kRecord > length_) return false;
    const std::int64_t blockEnd = std::int64_t{blockStart_} + static_cast<std::int64_t>(block_.size());
    if (block_.empty() || std::int64_t{next_} + kRecord > blockEnd) {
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
    if (!copying_) {
        copying_ = true;
        // "temp.dbx", or beside the file a linked directory leads to, so that the link stays.
        if (!copy_.begin(kDatabase, kTemp)) {
            failed_ = true;
            return Status::WriteFailed;
        }
    }
    pending_.insert(pending_.end(), record, record + kRecordSize);
    ++kept_;
    return pending_.size() >= kPendingBytes ? flushPending() : Status::Done;
}

Status Rewrite::flushPending() {
    if (pending_.empty()) return Status::Done;
    off_t at = lseek(copy_.fd(), 0, SEEK_END);
    bool written = at >= 0 && writeFully(copy_.fd(), pending_.data(), pending_.size(), at);
    pending_.clear();
    if (!written) failed_ = true;
    return written ? Status::Done : Status::WriteFailed;
}

Status Rewrite::commit() {
    if (in_ < 0) return Status::NoFile;
    if (kept_ > 0) {
        if (flushPending() != Status::Done || failed_ || !copy_.commit()) return Status::WriteFailed;
    } else if (const std::string target = finalTarget(kDatabase); target == kDatabase) {
        if (unlink(kDatabase) != 0 && errno != ENOENT) return Status::WriteFailed;
        flushFolder();  // its absence on disk too
    } else {
        // A link stays a link: the file it leads to is emptied, not removed.
        Fd emptied(openFile(target.c_str(), O_WRONLY));
        if (!emptied || ftruncate(emptied.get(), 0) != 0 || !flushToDisk(emptied.get())) return Status::WriteFailed;
    }
    close(std::exchange(in_, -1));
    return Status::Done;
}

Status deleteRecords(std::string_view key, char* lastRecord, Deletion* result) {
    Deletion ignored;
    Deletion& d = result ? *result : ignored;
    d = Deletion{};
    Rewrite rewrite;
    if (Status s = rewrite.begin(); s != Status::Done) return s;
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
    // How many of the callsigns have no stored record: each is appended once.
    std::int64_t unstored() const {
        std::int64_t count = 0;
        for (const auto& [name, slot] : slots_) count += slot.offset < 0;
        return count;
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
        for (const Run& run : runs_)
            journal_.keep(run.at, old_.data() + run.from, fresh_.data() + run.from,
                          static_cast<std::size_t>(run.bytes));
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
        if (!roomFor(written_ + static_cast<std::int64_t>(pending_.size()), 1)) return Status::Refused;
        *at = written_ + static_cast<std::int32_t>(pending_.size());
        pending_.insert(pending_.end(), record, record + kRecordSize);
        return pending_.size() >= kAppendBytes ? flushAppended() : Status::Done;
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
        journal_.keepAppended(written_, pending_.data(), pending_.size());
        if (Status s = journal_.sync(); s != Status::Done) {
            pending_.clear();
            return s;
        }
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
    if (!lock.held()) {
        m.status = Status::Refused;
        return m;
    }
    Fd update(openStationFile(updatePath, O_RDONLY));
    if (!update) {
        m.updateMissing = errno != EINVAL;
        m.status = openFailed();
        return m;
    }
    if (sizeOf(update.get()) < kRecord) return m;  // no whole record: nothing to merge
    Fd database(openStationFile(databasePath, O_RDWR));
    if (!database) {
        m.databaseMissing = errno != EINVAL;
        m.status = openFailed();
        return m;
    }
    if (tooLargeToChange(database.get()) || isSameFile(update.get(), database.get(), updatePath)) {
        m.status = Status::Refused;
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
    if (!roomFor(walk.length - walk.fragmentLength, first.unstored())) {
        m.status = Status::Refused;
        return m;
    }
    Journal journal;
    journal.begin(database.get());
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
                     const std::function<bool(char* out)>& next, std::int64_t appending) {
    Change c;
    FolderLock lock(FolderLock::Exclusive);
    if (!lock.held()) {
        c.status = Status::Refused;
        return c;
    }
    Fd fd(openStationFile(databasePath, O_RDWR));
    if (!fd) {
        c.status = openFailed();
        return c;
    }
    if (tooLargeToChange(fd.get())) {
        c.status = Status::Refused;
        return c;
    }
    const std::int32_t length = lengthOf(fd.get());
    if (!roomFor(length - length % kRecord, appending)) {
        c.status = Status::Refused;
        return c;
    }
    Journal journal;
    journal.begin(fd.get());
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
