#include "dbxtool/sources/readahead.h"

#include "dbxfile/block.h"

#include <atomic>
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

namespace {

// Whose turn it is: the block whose inTurn goes next. A thread looks at it for a while before it
// sleeps, since waking a sleeping thread takes longer than the work on a block often does.
class Turns {
public:
    void await(std::size_t block) {
        for (int look = 0; look < kLooks; ++look) {
            if (turn_.load(std::memory_order_acquire) == block) return;
            std::this_thread::yield();
        }
        std::unique_lock lock(mutex_);
        passed_.wait(lock, [&] { return turn_.load(std::memory_order_acquire) == block; });
    }
    void pass(std::size_t next) {
        {
            std::lock_guard lock(mutex_);
            turn_.store(next, std::memory_order_release);
        }
        passed_.notify_all();
    }

private:
    static constexpr int kLooks = 2000;
    std::atomic<std::size_t> turn_{0};
    std::mutex mutex_;
    std::condition_variable passed_;
};

}  // namespace

dbxfile::Walk walkInLanes(const char* path, std::size_t blockRecords, unsigned lanes, const LaneVisit& work,
                          const LaneVisit& inTurn) {
    const dbxfile::RecordReader reader(path);
    if (reader.walk().status != dbxfile::Status::Done) return reader.walk();
    const auto whole = static_cast<std::size_t>(reader.walk().length - reader.walk().fragmentLength);
    const std::size_t blockBytes = blockRecords * dbxfile::kRecordSize;
    const std::size_t blocks = (whole + blockBytes - 1) / blockBytes;
    std::atomic<std::size_t> shortBlock{blocks};  // the first block read short: the file shrank under us
    Turns turns;
    const auto lane = [&](unsigned first) {
        dbxfile::Block records(blockBytes);
        for (std::size_t k = first; k < blocks; k += lanes) {
            const std::size_t want = std::min(blockBytes, whole - k * blockBytes);
            std::size_t got = 0;
            if (k < shortBlock.load()) {  // no block before was read short: the file is still as long
                got = reader.read(records.data(), want, static_cast<std::int64_t>(k * blockBytes));
                for (std::size_t seen = shortBlock.load(); got < want && k < seen;) shortBlock.compare_exchange_weak(seen, k);
            }
            const std::size_t count = got / dbxfile::kRecordSize;
            work(first, k, records.data(), count);
            turns.await(k);
            inTurn(first, k, records.data(), count);
            turns.pass(k + 1);
        }
    };
    std::vector<std::thread> others;
    for (unsigned first = 1; first < lanes && first < blocks; ++first) others.emplace_back(lane, first);
    lane(0);
    for (std::thread& other : others) other.join();
    return reader.walk();
}

}  // namespace dbxtool
