#include "dbxtool/readahead.h"

#include "dbxfile/block.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace dbxtool {

namespace {

constexpr std::size_t kBatchBytes = 2048 * dbxfile::kRecordSize;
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

dbxfile::Status walkAhead(const char* path, const std::function<void(const char* record)>& visit) {
    Handover handover;
    dbxfile::Status status = dbxfile::Status::Done;
    std::thread reader([&] {
        dbxfile::Block batch = handover.takeSpare();
        status = dbxfile::walkRecords(path, [&](const char* record, std::int32_t) {
            batch.append(record, dbxfile::kRecordSize);
            if (batch.size() >= kBatchBytes) {
                handover.handOn(std::move(batch));
                batch = handover.takeSpare();
            }
            return true;
        }).status;
        if (!batch.empty()) handover.handOn(std::move(batch));
        handover.finish();
    });
    for (dbxfile::Block batch; handover.next(&batch);) {
        for (std::size_t at = 0; at < batch.size(); at += dbxfile::kRecordSize) visit(batch.data() + at);
        handover.giveBack(std::move(batch));
    }
    reader.join();
    return status;
}

}  // namespace dbxtool
