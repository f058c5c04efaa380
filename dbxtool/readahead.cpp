#include "dbxtool/readahead.h"

#include "dbxfile/block.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace dbxtool {

namespace {

constexpr std::size_t kBatchRecords = 2048;
constexpr std::size_t kBatchBytes = kBatchRecords * dbxfile::kRecordSize;
constexpr std::size_t kBatches = 4;  // in flight at most: about 3.5 MB

// Batches go from the reader to the visitor full and come back empty.
class Handover {
public:
    Handover() : spare_(kBatches) {
        for (auto& batch : spare_) {
            batch.resize(kBatchBytes);  // room for a whole batch, taken once
            batch.clear();
        }
    }
    dbxfile::Block takeSpare() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !spare_.empty(); });
        dbxfile::Block batch = std::move(spare_.back());
        spare_.pop_back();
        return batch;
    }
    void giveBack(dbxfile::Block batch) {
        batch.clear();
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(batch));
        changed_.notify_all();
    }
    void handOn(dbxfile::Block batch) {
        std::lock_guard lock(mutex_);
        full_.push_back(std::move(batch));
        changed_.notify_all();
    }
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    // The next full batch; false once the reader has finished and none is left.
    bool next(dbxfile::Block* batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || finished_; });
        if (full_.empty()) return false;
        *batch = std::move(full_.front());
        full_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<dbxfile::Block> spare_;
    std::deque<dbxfile::Block> full_;
    bool finished_ = false;
};

}  // namespace

dbxfile::Walk walkAheadInBatches(const char* path,
                                 const std::function<void(const char* records, std::size_t count)>& visit) {
    Handover handover;
    dbxfile::Walk walk;
    std::thread reader([&] {
        // Each block is read straight into a spare batch, which then goes to the visitor.
        dbxfile::Block batch;
        walk = dbxfile::walkBlocks(
            path, kBatchRecords,
            [&] {
                batch = handover.takeSpare();
                return batch.data();
            },
            [&](const char*, std::size_t count) {
                batch.resize(count * dbxfile::kRecordSize);
                handover.handOn(std::move(batch));
                return true;
            });
        handover.finish();
    });
    for (dbxfile::Block batch; handover.next(&batch);) {
        visit(batch.data(), batch.size() / dbxfile::kRecordSize);
        handover.giveBack(std::move(batch));
    }
    reader.join();
    return walk;
}

dbxfile::Status walkAhead(const char* path, const std::function<void(const char* record)>& visit) {
    return walkAheadInBatches(path, [&](const char* records, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) visit(records + i * dbxfile::kRecordSize);
    }).status;
}

}  // namespace dbxtool
