// Changes made in place: one record appended or stored over its namesake, and the walk that
// changes many at once.
#include <cerrno>
#include <cstring>
#include <string>

#include "dbxfile/batches.h"
#include "dbxfile/dbxfile.h"
#include "dbxfile/internal.h"
#include "dbxfile/journal.h"
#include "dbxfile/notices.h"
#include "dbxfile/os.h"

namespace dbxfile {

// Whether `count` more records fit behind the whole records that end at `whole`; a notice says
// so when they do not.
bool roomFor(std::int64_t whole, std::int64_t count) {
    if (whole + count * kRecord <= kLargestWhole) return true;
    tell(inFolder(kDatabase) + " would pass the largest size its record offsets reach (" +
         bytesText(kLargestLength) + ", " + std::to_string(kLargestWhole / kRecord) +
         " stations): nothing was written");
    return false;
}

namespace {

// Appends at the end of the whole records of an open file: a fragment there is overwritten.
// The journal gets the record first, unless it has it already; a failure is undone from it by
// the caller's Journal::settle, which gives the file back its old length and fragment.
Status appendOpen(os::Handle fd, const char* record, Placement* place, Journal& journal, bool journaled = false) {
    if (tooLargeToChange(fd)) return Status::Refused;
    std::int32_t length = lengthOf(fd);
    std::int32_t whole = length - length % kRecord;
    if (!roomFor(whole, 1)) return Status::Refused;
    if (!journaled) journal.keepAppended(whole, record, kRecordSize);
    if (Status s = journal.sync(); s != Status::Done) return s;
    if (!os::writeAt(fd, record, kRecordSize, whole) || !os::flushToDisk(fd)) return Status::WriteFailed;
    place->offset = whole;
    return Status::Done;
}

// Writes a record over the one at `at`, its old bytes journaled first, for the caller's
// Journal::settle to put back on failure.
Status replaceAt(os::Handle fd, const char* record, std::int32_t at, Journal& journal) {
    char old[kRecordSize];
    const os::Got got = os::readAt(fd, old, kRecordSize, at);
    if (!got.ok || got.bytes < kRecordSize) return Status::WriteFailed;
    journal.keep(at, old, record, kRecordSize);
    if (Status s = journal.sync(); s != Status::Done) return s;
    if (!os::writeAt(fd, record, kRecordSize, at) || !os::flushToDisk(fd)) return Status::WriteFailed;
    return Status::Done;
}

}  // namespace

Placement appendRecord(const char* path, const char* record) {
    Placement place;
    FolderLock lock(FolderLock::Exclusive);
    if (!lock.held()) return failed<Placement>(Status::Refused);
    os::File existing(openStationFile(path, os::ReadWrite));
    if (!existing && errno != ENOENT) return failed<Placement>(openFailed());
    Journal journal;
    journal.begin(existing.get());
    if (existing) {
        place.status = journal.settle(existing.get(), appendOpen(existing.get(), record, &place, journal));
        return place;
    }
    // A new directory: made exclusively, so that a link under its name, even one that leads
    // nowhere, is never followed to make a file elsewhere.
    journal.keepAppended(0, record, kRecordSize);
    if (Status s = journal.sync(); s != Status::Done) return failed<Placement>(s);
    os::File created(os::open(path, os::ReadWrite | os::Create | os::Exclusive | os::NoFollow));
    if (!created) {
        const int error = errno;
        journal.end();  // nothing was made, and nothing under the name may be removed as made
        if (error == EEXIST) tell(inFolder(path) + " is " + os::kindOf(path) + ": nothing was written");
        return failed<Placement>(error == EEXIST ? Status::Refused : Status::NoFile);
    }
    place.status = journal.settle(created.get(), appendOpen(created.get(), record, &place, journal, true));
    return place;
}

Placement replaceOrAppend(const char* path, const char* record) {
    FolderLock lock(FolderLock::Exclusive);
    if (!lock.held()) return failed<Placement>(Status::Refused);
    os::File fd(openStationFile(path, os::ReadWrite));
    if (!fd) {
        if (errno != ENOENT) return failed<Placement>(openFailed());
        return appendRecord(path, record);
    }
    if (tooLargeToChange(fd.get())) return failed<Placement>(Status::Refused);
    Placement place;
    std::string_view key = callsignOf(record);
    Walk walk;
    walkOpen(fd.get(), &walk, [&](const char* stored, std::int32_t at) {
        if (!sameCallsign(stored, key)) return true;
        place.replaced = true;
        place.offset = at;
        return false;
    }, nullptr);
    place.scannedLength = walk.length;
    Journal journal;
    journal.begin(fd.get());
    place.status = journal.settle(fd.get(), place.replaced ? replaceAt(fd.get(), record, place.offset, journal)
                                                           : appendOpen(fd.get(), record, &place, journal));
    return place;
}

Change changeInPlace(const char* databasePath, const std::function<bool(const char* stored, char* out)>& change,
                     const std::function<bool(char* out)>& next, std::int64_t appending) {
    Change c;
    FolderLock lock(FolderLock::Exclusive);
    if (!lock.held()) return failed<Change>(Status::Refused);
    os::File fd(openStationFile(databasePath, os::ReadWrite));
    if (!fd) return failed<Change>(openFailed());
    if (tooLargeToChange(fd.get())) return failed<Change>(Status::Refused);
    const std::int32_t length = lengthOf(fd.get());
    if (!roomFor(length - length % kRecord, appending)) return failed<Change>(Status::Refused);
    Journal journal;
    journal.begin(fd.get());
    BatchWriter writer(fd.get(), length, journal);
    char out[kRecordSize];
    Walk walk;
    walkOpen(fd.get(), &walk, [&](const char* stored, std::int32_t at) {
        if (!change(stored, out)) return true;
        c.status = writer.replace(out, at, stored);
        ++c.changed;
        return c.status == Status::Done;
    }, nullptr);
    for (std::int32_t at = 0; c.status == Status::Done && next(out);)
        if ((c.status = writer.append(out, &at)) == Status::Done) ++c.appended;
    if (c.status == Status::Done) c.status = writer.finish();
    c.status = journal.settle(fd.get(), c.status);
    return c;
}

}  // namespace dbxfile
