// The deletion's rewrite: the directory copied without some records, then renamed into place.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "dbxfile/dbxfile.h"
#include "dbxfile/internal.h"
#include "dbxfile/journal.h"
#include "dbxfile/os.h"
#include "dbxfile/wholefile.h"

namespace dbxfile {

Rewrite::~Rewrite() {
    if (in_ != os::kNoFile) os::close(in_);  // an abandoned copy goes with copy_: the old directory stays
}

Status Rewrite::begin() {
    lock_.emplace(FolderLock::Exclusive);
    if (!lock_->held()) return os::exists(kDatabase) ? Status::Refused : Status::NoFile;
    if (journalInTheWay()) return Status::Refused;
    os::remove(kTemp);  // the left-over of an interrupted deletion, or anything put under its name
    // And of an import into a folder without directory, or of a deletion through a link, beside
    // the file it leads to.
    removeLeftTemporaries(directoryHome().directory);
    in_ = openStationFile(kDatabase, os::Read);
    if (in_ == os::kNoFile) return openFailed();
    if (tooLargeToChange(in_)) return Status::Refused;
    length_ = lengthOf(in_);
    return Status::Done;
}

std::optional<std::int32_t> Rewrite::next(char* record) {
    const char* at = nullptr;
    const std::optional<std::int32_t> offset = next(&at);
    if (offset) std::memcpy(record, at, kRecordSize);
    return offset;
}

std::optional<std::int32_t> Rewrite::next(const char** record) {
    if (in_ == os::kNoFile || std::int64_t{next_} + kRecord > length_) return std::nullopt;
    const std::int64_t blockEnd = std::int64_t{blockStart_} + static_cast<std::int64_t>(block_.size());
    if (block_.empty() || std::int64_t{next_} + kRecord > blockEnd) {
        if (flushRun() != Status::Done) return std::nullopt;  // it lies in the block about to go
        // Read beside the block at hand, so that what was handed out from it stays as it is.
        std::int32_t whole = length_ - length_ % kRecord;
        previous_.resize(std::min<std::size_t>(kBlockRecords * kRecordSize, static_cast<std::size_t>(whole - next_)));
        const std::size_t got = os::readAt(in_, previous_.data(), previous_.size(), next_).bytes;
        previous_.resize(got - got % kRecordSize);
        if (previous_.empty()) return std::nullopt;
        std::swap(block_, previous_);
        blockStart_ = next_;
    }
    *record = block_.data() + (next_ - blockStart_);
    const std::int32_t at = next_;
    next_ += kRecord;
    return at;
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
    ++kept_;
    const std::less<const char*> before;  // a total order, also for pointers into other buffers
    const bool inBlock = !before(record, block_.data()) && before(record, block_.data() + block_.size());
    if (inBlock && runBytes_ > 0 && record == block_.data() + runStart_ + runBytes_) {
        runBytes_ += kRecordSize;
        return Status::Done;
    }
    if (flushRun() != Status::Done) return Status::WriteFailed;
    if (inBlock) {  // the copied records before it go first
        if (flushPending() != Status::Done) return Status::WriteFailed;
        runStart_ = static_cast<std::size_t>(record - block_.data());
        runBytes_ = kRecordSize;
        return Status::Done;
    }
    pending_.append(record, kRecordSize);
    return pending_.size() >= kPendingBytes ? flushPending() : Status::Done;
}

Status Rewrite::flushPending() {
    if (pending_.empty()) return Status::Done;
    const Status written = write(pending_.data(), pending_.size());
    pending_.clear();
    return written;
}

Status Rewrite::flushRun() {
    if (runBytes_ == 0) return Status::Done;
    const Status written = write(block_.data() + runStart_, runBytes_);
    runBytes_ = 0;
    return written;
}

Status Rewrite::write(const char* bytes, std::size_t count) {
    if (failed_) return Status::WriteFailed;
    if (!os::writeAt(copy_.fd(), bytes, count, copied_)) {
        failed_ = true;
        return Status::WriteFailed;
    }
    copied_ += static_cast<std::int64_t>(count);
    return Status::Done;
}

Status Rewrite::commit() {
    if (in_ == os::kNoFile) return Status::NoFile;
    // Every record has been read: the old directory is let go before its name is given to the
    // copy, since Windows replaces no file that is still open.
    os::close(std::exchange(in_, os::kNoFile));
    if (kept_ > 0) {
        // At most one of them holds records: each is written before the other takes one.
        if (flushRun() != Status::Done || flushPending() != Status::Done || failed_ || !copy_.commit())
            return Status::WriteFailed;
    } else if (const std::string target = finalTarget(kDatabase); target == kDatabase) {
        if (!os::remove(kDatabase) && errno != ENOENT) return Status::WriteFailed;
        os::flushFolder("");  // its absence on disk too
    } else {
        // A link stays a link: the file it leads to is emptied, not removed.
        os::File emptied(os::open(target.c_str(), os::Write));
        if (!emptied || !os::resize(emptied.get(), 0) || !os::flushToDisk(emptied.get())) return Status::WriteFailed;
    }
    return Status::Done;
}

Deletion deleteRecords(std::string_view key, char* lastRecord) {
    Deletion d;
    Rewrite rewrite;
    if (Status s = rewrite.begin(); s != Status::Done) return failed<Deletion>(s);
    const char* record = nullptr;
    const char* last = nullptr;  // still where it was read, once the records are through
    while (rewrite.next(&record)) {
        ++d.wholeRecords;
        last = record;
        if (sameCallsign(record, key)) continue;
        if (rewrite.keep(record) != Status::Done) {
            d.status = Status::WriteFailed;
            return d;
        }
        ++d.kept;
    }
    d.hadRecord = last != nullptr;
    if (last) std::memcpy(lastRecord, last, kRecordSize);
    d.status = rewrite.commit();
    return d;
}

}  // namespace dbxfile
