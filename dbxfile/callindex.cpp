// The callsign index: bucketing in two passes, and the lookup.
#include "dbxfile/callindex.h"

#include <array>

#include "dbxfile/callhash.h"
#include "dbxfile/record.h"

namespace dbxfile {

namespace {

constexpr int kBucketBits = 16;          // a million stations: about 15 a bucket
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
constexpr std::size_t kRecentMost = 4096;  // searched one by one

std::uint32_t bucketOf(std::uint32_t hash) { return hash >> (32 - kBucketBits); }

}  // namespace

void CallsignIndex::clear() {
    buckets_.clear();
    starts_.clear();
    recent_.clear();
    noted_.clear();
}

void CallsignIndex::reserve(std::size_t records) { noted_.reserve(noted_.size() + records); }

namespace {

std::uint32_t highHalf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
std::uint32_t lowHalf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }

}  // namespace

void CallsignIndex::note(const char* records, std::size_t count, std::int32_t offset) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t hash = callsignHash(callsignOf(records + i * kRecordSize));
        noted_.push_back({highHalf(hash), lowHalf(hash), offset + static_cast<std::int32_t>(i * kRecordSize)});
    }
}

// Puts `entries`, in file order, into the buckets: a stable sort by the bucket's number, eight
// bits a pass from the lowest, so that each pass writes to few places at once.
void CallsignIndex::bucket(Entries& entries) {
    Entries spare(entries.size());
    for (int shift = 32 - kBucketBits; shift < 32; shift += 8) {
        std::array<std::size_t, 257> start{};
        for (const Entry& e : entries) ++start[((e.hash >> shift) & 0xFF) + 1];
        for (std::size_t d = 1; d <= 256; ++d) start[d] += start[d - 1];
        for (const Entry& e : entries) spare[start[(e.hash >> shift) & 0xFF]++] = e;
        entries.swap(spare);
    }
    starts_.assign(kBuckets + 1, 0);
    for (const Entry& e : entries) ++starts_[bucketOf(e.hash) + 1];
    for (std::size_t b = 1; b <= kBuckets; ++b) starts_[b] += starts_[b - 1];
    buckets_.swap(entries);
}

void CallsignIndex::settle() {
    if (noted_.empty()) return;
    if (!starts_.empty() && recent_.size() + noted_.size() <= kRecentMost) {
        recent_.insert(recent_.end(), noted_.begin(), noted_.end());
        noted_.clear();
        return;
    }
    // The buckets' entries come first in each bucket: they lie earlier in the file.
    Entries all;
    if (buckets_.empty() && recent_.empty()) {
        all.swap(noted_);
    } else {
        all.reserve(buckets_.size() + recent_.size() + noted_.size());
        all.insert(all.end(), buckets_.begin(), buckets_.end());
        all.insert(all.end(), recent_.begin(), recent_.end());
        all.insert(all.end(), noted_.begin(), noted_.end());
        Entries().swap(buckets_);
    }
    recent_.clear();
    Entries().swap(noted_);
    bucket(all);
}

const CallsignIndex::Entry* CallsignIndex::firstIn(const Entry* from, const Entry* to, std::uint64_t hash) const {
    for (const Entry* e = from; e != to; ++e)
        if (e->hash == highHalf(hash) && e->check == lowHalf(hash)) return e;
    return nullptr;
}

std::optional<std::int32_t> CallsignIndex::firstOf(std::string_view call) const {
    const std::uint64_t hash = callsignHash(call);
    if (!starts_.empty()) {
        const std::uint32_t b = bucketOf(highHalf(hash));
        if (const Entry* e = firstIn(buckets_.data() + starts_[b], buckets_.data() + starts_[b + 1], hash))
            return e->offset;
    }
    if (const Entry* e = firstIn(recent_.data(), recent_.data() + recent_.size(), hash)) return e->offset;
    return std::nullopt;
}

}  // namespace dbxfile
