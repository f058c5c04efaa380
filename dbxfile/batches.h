// batches.h: records written into the directory in large batches, their old bytes and
// checksums journaled first: the merge's and every walk that changes many records at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "dbxfile/block.h"
#include "dbxfile/internal.h"
#include "dbxfile/journal.h"
#include "dbxfile/os.h"

namespace dbxfile {

// Records to be written over stored ones, gathered so that the old bytes of a whole batch go to
// the journal in one flush, and neighbours are written in one piece. A write that fails stops
// the batch; the change is then undone from the journal (Journal::settle).
class Overwrites {
public:
    Overwrites(os::Handle fd, Journal& journal) : fd_(fd), journal_(journal) {}
    Status add(std::int32_t at, const char* fresh, const char* old) {
        if (runs_.empty() || at != runs_.back().at + runs_.back().bytes) runs_.push_back({at, 0, fresh_.size()});
        runs_.back().bytes += kRecord;
        fresh_.append(fresh, kRecordSize);
        old_.append(old, kRecordSize);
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
            if (!os::writeAt(fd_, fresh_.data() + run.from, static_cast<std::size_t>(run.bytes), run.at))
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
    os::Handle fd_;
    Journal& journal_;
    std::vector<Run> runs_;
    Block fresh_;
    Block old_;
};

// Applies records to the directory: replacements through Overwrites, appended records gathered
// and written in large pieces behind the whole records (a fragment there is overwritten). A
// write that fails stops the writer; the caller's Journal::settle then undoes all it wrote:
// every old record goes back, and the file gets back its length and fragment.
class BatchWriter {
public:
    BatchWriter(os::Handle fd, std::int32_t length, Journal& journal)
        : fd_(fd), written_(length - length % kRecord), journal_(journal), overwrites_(fd, journal) {}
    // Stores over the record at `at`, which `original` held before the merge (null for one
    // appended by it), or which is still waiting among the appended ones.
    Status replace(const char* record, std::int32_t at, const char* original) {
        if (at >= written_) {
            std::memcpy(pending_.data() + (at - written_), record, kRecordSize);
            return Status::Done;
        }
        char appended[kRecordSize] = {};
        if (!original) os::readAt(fd_, appended, kRecordSize, at);
        return overwrites_.add(at, record, original ? original : appended);
    }
    Status append(const char* record, std::int32_t* at) {
        if (!roomFor(written_ + static_cast<std::int64_t>(pending_.size()), 1)) return Status::Refused;
        *at = written_ + static_cast<std::int32_t>(pending_.size());
        pending_.append(record, kRecordSize);
        return pending_.size() >= kAppendBytes ? flushAppended() : Status::Done;
    }
    // Everything still gathered, written; then all of it flushed to disk.
    Status finish() {
        Status status = overwrites_.flush();
        if (status == Status::Done) status = flushAppended();
        if (status == Status::Done && !os::flushToDisk(fd_)) status = Status::WriteFailed;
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
        if (!os::writeAt(fd_, pending_.data(), pending_.size(), written_)) {
            pending_.clear();
            return Status::WriteFailed;
        }
        written_ += static_cast<std::int32_t>(pending_.size());
        pending_.clear();
        return Status::Done;
    }

    os::Handle fd_;
    std::int32_t written_;  // where the appended records written so far end
    Journal& journal_;
    Overwrites overwrites_;
    Block pending_;
};

}  // namespace dbxfile
