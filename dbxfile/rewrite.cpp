// The deletion's rewrite: the directory copied without some records, then renamed into place.
#include <algorithm>
#include <cerrno>
#include <cstring>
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
    removeLeftTemporaries(kDatabase);  // and of an import into a folder without directory
    in_ = openStationFile(kDatabase, os::Read);
    if (in_ == os::kNoFile) return openFailed();
    if (tooLargeToChange(in_)) return Status::Refused;
    length_ = lengthOf(in_);
    return Status::Done;
}

std::optional<std::int32_t> Rewrite::next(char* record) {
    if (in_ == os::kNoFile || std::int64_t{next_} + kRecord > length_) return std::nullopt;
    const std::int64_t blockEnd = std::int64_t{blockStart_} + static_cast<std::int64_t>(block_.size());
    if (block_.empty() || std::int64_t{next_} + kRecord > blockEnd) {
        std::int32_t whole = length_ - length_ % kRecord;
        block_.resize(std::min<std::size_t>(kBlockRecords * kRecordSize, static_cast<std::size_t>(whole - next_)));
        const std::size_t got = os::readAt(in_, block_.data(), block_.size(), next_).bytes;
        block_.resize(got - got % kRecordSize);
        blockStart_ = next_;
        if (block_.empty()) return std::nullopt;
    }
    std::memcpy(record, block_.data() + (next_ - blockStart_), kRecordSize);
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
    pending_.append(record, kRecordSize);
    ++kept_;
    return pending_.size() >= kPendingBytes ? flushPending() : Status::Done;
}

Status Rewrite::flushPending() {
    if (pending_.empty()) return Status::Done;
    const bool written = os::writeAt(copy_.fd(), pending_.data(), pending_.size(), copied_);
    if (written) copied_ += static_cast<std::int64_t>(pending_.size());
    pending_.clear();
    if (!written) failed_ = true;
    return written ? Status::Done : Status::WriteFailed;
}

Status Rewrite::commit() {
    if (in_ == os::kNoFile) return Status::NoFile;
    // Every record has been read: the old directory is let go before its name is given to the
    // copy, since Windows replaces no file that is still open.
    os::close(std::exchange(in_, os::kNoFile));
    if (kept_ > 0) {
        if (flushPending() != Status::Done || failed_ || !copy_.commit()) return Status::WriteFailed;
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
    char record[kRecordSize];
    while (rewrite.next(record)) {
        ++d.wholeRecords;
        std::memcpy(lastRecord, record, kRecordSize);
        d.hadRecord = true;
        if (sameCallsign(record, key)) continue;
        if (rewrite.keep(record) != Status::Done) {
            d.status = Status::WriteFailed;
            return d;
        }
        ++d.kept;
    }
    d.status = rewrite.commit();
    return d;
}

}  // namespace dbxfile
