// The update merge: each record of the update file over the first stored one with its
// callsign, or appended.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "dbxfile/batches.h"
#include "dbxfile/callhash.h"
#include "dbxfile/dbxfile.h"
#include "dbxfile/internal.h"
#include "dbxfile/journal.h"
#include "dbxfile/notices.h"
#include "dbxfile/os.h"

namespace dbxfile {

namespace {

// An update file that is the directory itself, under another name or through a link, would
// merge the directory into itself.
bool isSameFile(int update, int database, const char* updatePath) {
    if (os::idOf(update) != os::idOf(database)) return false;
    tell(inFolder(updatePath) + " is " + kDatabase + " itself: the directory is not merged into itself");
    return true;
}

// The update file is read twice, and anyone may write to it in between: the second reading
// takes no more records than the first took, and a record the first did not see means that the
// file changed under the merge, which then merges nothing.
Status changedWhileMerged(const char* updatePath) {
    tell(inFolder(updatePath) + " changed while it was merged: nothing was merged. Merge it again once it is "
         "written whole");
    return Status::Refused;
}

// A fragment at the end of the update file is the beginning of a station never written whole.
void tellFragmentSkipped(const char* updatePath, std::int64_t bytes) {
    tell(inFolder(updatePath) + " ends in " + bytesText(bytes) + ", less than a whole station's " +
         std::to_string(kRecordSize) + ": the station they begin was not merged");
}

// The first `count` whole records of the update file in order, read in blocks by the same walk
// as the directory's; stops at the first record whose application fails. Fewer than `count`
// means that the file was cut under the merge.
template <typename Apply>
Status eachUpdate(os::Handle fd, std::int64_t count, const char* updatePath, const Apply& apply) {
    Status status = Status::Done;
    std::int64_t seen = 0;
    Walk walk;
    walkOpen(fd, &walk, [&](const char* record, std::int32_t) {
        if (seen == count) return false;
        ++seen;
        status = apply(record);
        return status == Status::Done;
    }, nullptr);
    if (status == Status::Done && seen < count) return changedWhileMerged(updatePath);
    return status;
}

// The callsigns of an update file, each with the offset of its first stored record. A million
// stored records are looked up in it, most of them in vain: a small bit set, from the top bits
// of the callsign's hash, answers those before the table is probed.
class UpdateKeys {
public:
    struct Slot {
        std::int32_t offset = -1;    // the first stored or appended record; -1 while there is none
        std::int32_t original = -1;  // the stored record's bytes before the merge, in originals_
    };
    explicit UpdateKeys(std::size_t expected) : seen_(kFilterBits / 64), table_(NameOf{this}, expected) {
        names_.reserve(expected * 8);
        ends_.reserve(expected);
        slots_.reserve(expected);
    }
    UpdateKeys(const UpdateKeys&) = delete;
    UpdateKeys& operator=(const UpdateKeys&) = delete;
    void add(std::string_view key) {
        const std::uint64_t hash = callsignHash(key);
        bool added = false;
        table_.add(key, hash, static_cast<std::uint32_t>(slots_.size()), &added);
        if (!added) return;
        names_ += key;
        ends_.push_back(static_cast<std::uint32_t>(names_.size()));
        slots_.emplace_back();
        const std::uint32_t bit = filterBit(hash);
        seen_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    Slot* find(std::string_view key) {
        const std::uint64_t hash = callsignHash(key);
        const std::uint32_t bit = filterBit(hash);
        if (!(seen_[bit / 64] & (std::uint64_t{1} << (bit % 64)))) return nullptr;
        const auto* slot = table_.find(key, hash);
        return slot ? &slots_[slot->value] : nullptr;
    }
    // A stored record: the first one of a callsign the update names is remembered, with its
    // bytes, so that they reach the journal without a second read.
    void noteStored(std::string_view key, std::int32_t at, const char* record) {
        Slot* slot = find(key);
        if (!slot || slot->offset >= 0) return;
        slot->offset = at;
        slot->original = static_cast<std::int32_t>(originals_.size() / kRecordSize);
        originals_.insert(originals_.end(), record, record + kRecordSize);
    }
    // How many of the callsigns have no stored record: each is appended once.
    std::int64_t unstored() const {
        return std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.offset < 0; });
    }
    const char* original(const Slot& slot) const {
        return slot.original < 0 ? nullptr : originals_.data() + static_cast<std::size_t>(slot.original) * kRecordSize;
    }

private:
    // 128 KB, which stays in the processor's cache: ten thousand callsigns leave about one
    // stored record in a hundred to the table, against one in thirteen with 16 KB.
    static constexpr int kFilterShift = 20;
    static constexpr std::uint32_t kFilterBits = 1u << kFilterShift;
    static std::uint32_t filterBit(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> (64 - kFilterShift)); }
    std::string_view nameAt(std::uint32_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(names_).substr(start, ends_[i] - start);
    }
    struct NameOf {
        const UpdateKeys* keys;
        std::string_view operator()(std::uint32_t i) const { return keys->nameAt(i); }
    };
    std::vector<std::uint64_t> seen_;
    std::string names_;                // the callsigns, one after another
    std::vector<std::uint32_t> ends_;  // where each one ends in names_
    std::vector<Slot> slots_;          // each callsign's, by its place in names_
    CallsignTable<NameOf> table_;      // each callsign's place
    std::vector<char> originals_;
};

// What a merge that was done left of the update file: a fragment at its end, or the records
// written to it after the merge had begun.
void tellWhatWasLeft(os::Handle update, const char* updatePath, const Walk& firstReading, std::int64_t updates) {
    if (os::sizeOf(update) > firstReading.length)
        tell(inFolder(updatePath) + " grew while it was merged: the " + std::to_string(updates) +
             " stations it held when the merge began were merged, and what was added since was not. Merge it "
             "again for that");
    else if (firstReading.fragmentLength > 0)
        tellFragmentSkipped(updatePath, firstReading.fragmentLength);
}

}  // namespace

Merge mergeUpdate(const char* updatePath, const char* databasePath, char* lastAppended) {
    Merge m;
    FolderLock lock(FolderLock::Exclusive);
    if (!lock.held()) return failed<Merge>(Status::Refused);
    os::File update(openStationFile(updatePath, os::Read));
    if (!update) {
        m.updateMissing = errno != EINVAL;
        m.status = openFailed();
        return m;
    }
    const std::int64_t updateLength = os::sizeOf(update.get());
    if (updateLength == 0) return m;  // nothing to merge: the directory is not even looked for
    os::File database(openStationFile(databasePath, os::ReadWrite));
    if (!database) {
        m.databaseMissing = errno != EINVAL;
        m.status = openFailed();
        return m;
    }
    if (updateLength < kRecord) {  // no whole record: nothing to merge
        tellFragmentSkipped(updatePath, updateLength);
        return m;
    }
    if (tooLargeToChange(database.get()) || isSameFile(update.get(), database.get(), updatePath))
        return failed<Merge>(Status::Refused);
    // Where the first stored record of each callsign the update names lies, and what it holds.
    UpdateKeys first(static_cast<std::size_t>(updateLength / kRecord));
    std::int64_t updates = 0;
    Walk firstReading;
    walkOpen(update.get(), &firstReading, [&](const char* record, std::int32_t) {
        first.add(callsignOf(record));
        ++updates;
        return true;
    }, nullptr);
    Walk walk;
    walkOpen(database.get(), &walk, [&](const char* stored, std::int32_t at) {
        first.noteStored(callsignOf(stored), at, stored);
        return true;
    }, nullptr);
    if (!roomFor(walk.length - walk.fragmentLength, first.unstored())) return failed<Merge>(Status::Refused);
    Journal journal;
    journal.begin(database.get());
    BatchWriter writer(database.get(), walk.length, journal);
    m.status = eachUpdate(update.get(), updates, updatePath, [&](const char* record) {
        UpdateKeys::Slot* found = first.find(callsignOf(record));
        if (!found) return changedWhileMerged(updatePath);
        UpdateKeys::Slot& slot = *found;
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
    m.status = journal.settle(database.get(), m.status);
    if (m.status == Status::Done) tellWhatWasLeft(update.get(), updatePath, firstReading, updates);
    return m;
}

}  // namespace dbxfile
