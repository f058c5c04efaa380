// internal.h: what the parts of the file work share; nothing outside dbxfile/ includes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dbxfile/block.h"
#include "dbxfile/dbxfile.h"
#include "dbxfile/os.h"
#include "dbxfile/paths.h"

namespace dbxfile {

constexpr auto kRecord = static_cast<std::int32_t>(kRecordSize);
constexpr std::size_t kBlockRecords = 2048;  // about 900 KB a read
constexpr std::size_t kPendingBytes = kBlockRecords * kRecordSize;
// Records written over stored ones wait for a batch this large, so that their old bytes reach the
// journal with few flushes to disk: an update of ten thousand stations takes one.
constexpr std::size_t kOverwriteBytes = 8u << 20;
// Appended records wait for a batch as large, for the same reason: each batch's checksums go to
// the journal, flushed, before the batch is written.
constexpr std::size_t kAppendBytes = kOverwriteBytes;

using Visitor = std::function<bool(const char* record, std::int32_t offset)>;

std::string bytesText(std::int64_t n);

// Whether the open directory is larger than the record offsets reach: a notice then says that
// nothing in it is changed.
bool tooLargeToChange(os::Handle fd);
// The length the record offsets count: the file's own, or up to the last whole record below
// the limit.
std::int32_t lengthOf(os::Handle fd);
// Opens a file of the folder as every operation does (os::openRegular); one that is there but
// no plain file leaves a notice that names it. errno tells the rest. The directory is let go
// (EINVAL, after a notice) when it is not the file whose lock is held (folderlock.h).
os::Handle openStationFile(const char* path, unsigned how);
// What a failed open of a station file means: not there, or not to be touched.
Status openFailed();
// Whether `count` more records fit behind the whole records that end at `whole`; a notice says
// so when they do not.
bool roomFor(std::int64_t whole, std::int64_t count);

// A result that holds nothing but why the operation stopped.
template <typename Result>
Result failed(Status status) {
    Result result;
    result.status = status;
    return result;
}

inline bool sameCallsign(const char* record, std::string_view key) { return callsignOf(record) == key; }

// What sees no record of a walk.
struct NoNote {
    void operator()(const char*, std::size_t, std::int32_t) const {}
};

// The walk over an open file, in blocks, up to the length taken at its start. A template, so
// that the visit of each of a million records is a plain call. `note`, when given, sees every
// block of whole records to the end (its records, their count and the first one's offset), those
// after the visit stopped too. False when the file shrank under the walk, so that it could not
// read as far as it meant to.
template <typename Visit, typename Note = NoNote>
bool walkOpen(os::Handle fd, Walk* walk, const Visit& visit, char* fragment, const Note& note = {}) {
    constexpr bool kNoting = !std::is_same_v<Note, NoNote>;
    walk->length = lengthOf(fd);
    walk->fragmentLength = walk->length % kRecord;
    const std::int64_t whole = walk->length - walk->fragmentLength;
    Block block(std::min<std::size_t>(kBlockRecords * kRecordSize, static_cast<std::size_t>(whole)));
    bool visiting = true;
    for (std::int64_t at = 0; at < whole;) {
        std::size_t want = std::min<std::size_t>(block.size(), static_cast<std::size_t>(whole - at));
        const std::size_t got = os::readAt(fd, block.data(), want, at).bytes;
        std::size_t records = got / kRecordSize;
        if constexpr (kNoting) note(block.data(), records, static_cast<std::int32_t>(at));
        for (std::size_t i = 0; i < records && visiting; ++i) {
            if (!visit(block.data() + i * kRecordSize, static_cast<std::int32_t>(at + i * kRecordSize))) {
                if constexpr (!kNoting) return true;
                visiting = false;
            }
        }
        if (got < want) return false;
        at += static_cast<std::int64_t>(got);
    }
    if (fragment && visiting && walk->fragmentLength > 0) {
        const os::Got got = os::readAt(fd, fragment, static_cast<std::size_t>(walk->fragmentLength), whole);
        walk->fragmentLength = static_cast<std::int32_t>(got.bytes);
    }
    return true;
}

}  // namespace dbxfile
