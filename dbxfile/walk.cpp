// Walks over the station files: the lookup, the list lines, and what every walk checks first.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbxfile/dbxfile.h"
#include "dbxfile/folderlock.h"
#include "dbxfile/internal.h"
#include "dbxfile/notices.h"
#include "dbxfile/os.h"
#include "dbxfile/remembered.h"

namespace dbxfile {

namespace {

// A directory larger than the offsets reach was made elsewhere: it is read up to there, and
// nothing in it is changed, so that nothing past the limit is ever cut or written over.
void tellTooLarge(std::int64_t size) {
    tellOnce(inFolder(kDatabase) + " holds " + bytesText(size) + ", more than the " + bytesText(kLargestLength) +
             " its record offsets reach: only its first " + std::to_string(kLargestWhole / kRecord) +
             " stations are read, and no change is made to it");
}

}  // namespace

std::string bytesText(std::int64_t n) { return std::to_string(n) + " bytes"; }

bool tooLargeToChange(os::Handle fd) {
    const std::int64_t size = os::sizeOf(fd);
    if (size <= kLargestLength) return false;
    tellTooLarge(size);
    return true;
}

// The length the record offsets count: the file's own, or up to the last whole record below
// the limit.
std::int32_t lengthOf(os::Handle fd) {
    const std::int64_t size = os::sizeOf(fd);
    if (size <= kLargestLength) return static_cast<std::int32_t>(size);
    tellTooLarge(size);
    return static_cast<std::int32_t>(kLargestWhole);
}

// Opens a file of the folder as every operation does (openRegular); one that is there but no
// plain file leaves a notice that names it. errno tells the rest. The directory must be the file
// whose lock is held: one reached through a link changed since the lock was taken is let go.
os::Handle openStationFile(const char* path, unsigned how) {
    const os::Handle fd = os::openRegular(path, how);
    if (fd == os::kNoFile && errno == EINVAL) {
        tell(inFolder(path) + " is " + os::kindOf(path) + ", not a plain file: it is neither read nor written");
        errno = EINVAL;
    }
    if (fd != os::kNoFile && std::strcmp(path, kDatabase) == 0 && !guardedByTheLock(fd)) {
        os::close(fd);
        tell(inFolder(path) + " was changed to lead elsewhere while the folder was being locked: nothing was done; "
             "try again");
        errno = EINVAL;
        return os::kNoFile;
    }
    return fd;
}

// What a failed open of a station file means: not there, or not to be touched.
Status openFailed() { return errno == EINVAL ? Status::Refused : Status::NoFile; }

namespace {

// The walk over the open file at `path`; where this process remembers that directory and its
// index no longer holds, the walk reads to the end and makes the index anew.
Walk walkOpened(os::Handle fd, const char* path, const Visitor& visit, char* fragment) {
    Walk walk;
    RememberedDirectory* remembered = rememberedAt(path);
    if (!remembered || remembered->current(fd)) {
        walkOpen(fd, &walk, visit, fragment);
        return walk;
    }
    remembered->begin(fd);
    const bool complete = walkOpen(fd, &walk, visit, fragment,
                                   [&](const char* records, std::size_t count, std::int32_t at) {
                                       remembered->note(records, count, at);
                                   });
    remembered->finish(complete, walk.length - walk.length % kRecord);
    return walk;
}

// The first record of `key` as the index has it: true with `found` filled in, false when the
// record there is not the one the index named, so that only a walk can tell.
bool lookUpRemembered(RememberedDirectory& remembered, os::Handle fd, std::string_view key, char* out, Found* found) {
    found->length = lengthOf(fd);
    const std::optional<std::int32_t> at = remembered.firstOf(key);
    if (!at) return true;
    const os::Got got = os::readAt(fd, out, kRecordSize, *at);
    if (!got.ok || got.bytes < kRecordSize || !sameCallsign(out, key)) {
        remembered.forget();
        return false;
    }
    found->found = true;
    found->offset = *at;
    return true;
}

}  // namespace

Walk walkRecords(const char* path, const Visitor& visit, char* fragment) {
    FolderLock lock(FolderLock::Shared);
    if (lock.outcome() == FolderLock::Busy) return failed<Walk>(Status::Refused);
    os::File fd(openStationFile(path, os::Read));
    if (!fd) return failed<Walk>(openFailed());
    return walkOpened(fd.get(), path, visit, fragment);
}

RecordReader::RecordReader(const char* path)
    : lock_(FolderLock::Shared),
      file_(lock_.outcome() == FolderLock::Busy ? os::kNoFile : openStationFile(path, os::Read)) {
    if (lock_.outcome() == FolderLock::Busy) walk_.status = Status::Refused;
    else if (!file_) walk_.status = openFailed();
    if (!file_) return;
    walk_.length = lengthOf(file_.get());
    walk_.fragmentLength = walk_.length % kRecord;
}

std::size_t RecordReader::read(char* to, std::size_t count, std::int64_t at) const {
    return os::readAt(file_.get(), to, count, at).bytes;
}

Walk eachListLine(const char* path, const std::function<void(const char* line)>& take) {
    char list_rec[kRecordSize] = {};
    char line[kListLineMax + 1] = {};
    const Walk walk = walkRecords(path, [&](const char* record, std::int32_t) {
        std::memcpy(list_rec, record, kRecordSize);
        listLine(list_rec, line);
        take(line);
        return true;
    }, list_rec);
    if (walk.status == Status::Done && walk.fragmentLength > 0) {
        listLine(list_rec, line);
        take(line);
    }
    return walk;
}

Found findFirst(const char* path, std::string_view key, char* out) {
    Found found;
    FolderLock lock(FolderLock::Shared);
    if (lock.outcome() == FolderLock::Busy) return failed<Found>(Status::Refused);
    os::File fd(openStationFile(path, os::Read));
    if (!fd) return failed<Found>(openFailed());
    RememberedDirectory* remembered = rememberedAt(path);
    if (remembered && remembered->current(fd.get()) && lookUpRemembered(*remembered, fd.get(), key, out, &found))
        return found;
    const Walk walk = walkOpened(fd.get(), path, [&](const char* record, std::int32_t at) {
        if (!sameCallsign(record, key)) return true;
        std::memcpy(out, record, kRecordSize);
        found.offset = at;
        found.found = true;
        return false;
    }, nullptr);
    found.length = walk.length;
    return found;
}

}  // namespace dbxfile
