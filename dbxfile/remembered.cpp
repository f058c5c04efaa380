// The remembered directory: its index checked against the file, made anew by a whole walk, and
// brought up to date by this process's own changes.
#include "dbxfile/remembered.h"

#include <memory>

#include "dbxfile/dbxfile.h"
#include "dbxfile/folderlock.h"
#include "dbxfile/internal.h"

namespace dbxfile {

namespace {

std::unique_ptr<RememberedDirectory>& remembered() {
    static std::unique_ptr<RememberedDirectory> directory;
    return directory;
}

// The end of the whole records that the offsets reach, for a file of `size` bytes.
std::int64_t wholeEnd(std::int64_t size) {
    const std::int64_t length = size <= kLargestLength ? size : kLargestWhole;
    return length - length % kRecord;
}

}  // namespace

bool RememberedDirectory::current(os::Handle fd) const {
    if (!stamp_) return false;
    const std::optional<os::Stamp> now = os::stampOf(fd);
    return now && *now == *stamp_;
}

RememberedDirectory::~RememberedDirectory() { settled(); }

// The buckets are made on a thread of their own, while the caller goes on with what it read (the
// list lines sorted and shown); whatever touches the index next waits for them first.
void RememberedDirectory::settleAside() {
    settling_ = std::async(std::launch::async, [this] { index_.settle(); });
}

CallsignIndex& RememberedDirectory::settled() {
    if (settling_.valid()) settling_.get();
    return index_;
}

std::optional<std::int32_t> RememberedDirectory::firstOf(std::string_view call) { return settled().firstOf(call); }

void RememberedDirectory::begin(os::Handle fd) {
    stamp_.reset();
    walking_ = os::stampOf(fd);
    settled().clear();
    if (walking_) index_.reserve(static_cast<std::size_t>(wholeEnd(walking_->size) / kRecord));
}

void RememberedDirectory::finish(bool complete, std::int64_t whole) {
    if (complete && walking_) {
        settleAside();
        stamp_ = walking_;
        whole_ = whole;
    }
    walking_.reset();
}

void RememberedDirectory::changeTaken() {
    const std::optional<os::Stamp> now = os::stampAt(path_.c_str());
    heldBeforeChange_ = stamp_ && now && *now == *stamp_;
}

void RememberedDirectory::changeGivingBack() {
    if (!heldBeforeChange_ || !noteTail()) stamp_.reset();
    heldBeforeChange_ = false;
}

// Notes the records appended since the index was made, while the folder is still held: the
// same file, no shorter than the records noted. False when the index no longer holds.
bool RememberedDirectory::noteTail() {
    os::File fd(os::openRegular(path_.c_str(), os::Read));
    if (!fd) return false;
    const std::optional<os::Stamp> now = os::stampOf(fd.get());
    if (!now || now->id != stamp_->id || now->size < whole_) return false;
    const std::int64_t end = wholeEnd(now->size);
    if (*now == *stamp_ || end == whole_) {
        stamp_ = now;
        return true;
    }
    settled();
    Block block(std::min<std::size_t>(kBlockRecords * kRecordSize, static_cast<std::size_t>(end - whole_)));
    for (std::int64_t at = whole_; at < end;) {
        const std::size_t want = std::min<std::size_t>(block.size(), static_cast<std::size_t>(end - at));
        const os::Got got = os::readAt(fd.get(), block.data(), want, at);
        if (!got.ok || got.bytes < want) return false;
        note(block.data(), want / kRecordSize, static_cast<std::int32_t>(at));
        at += static_cast<std::int64_t>(want);
    }
    index_.settle();
    stamp_ = now;
    whole_ = end;
    return true;
}

RememberedDirectory* rememberedAt(const char* path) {
    RememberedDirectory* directory = remembered().get();
    return directory && directory->path() == path ? directory : nullptr;
}

const RememberedDirectory* rememberedDirectory() { return remembered().get(); }

void keepCallsignIndex(const char* path) {
    std::unique_ptr<RememberedDirectory>& directory = remembered();
    if (!path) {
        directory.reset();
        watchChanges({});
        return;
    }
    if (directory && directory->path() == path) return;
    directory = std::make_unique<RememberedDirectory>(path);
    watchChanges({[] { remembered()->changeTaken(); }, [] { remembered()->changeGivingBack(); }});
}

}  // namespace dbxfile
