// Files of records written whole, a new directory among them, and a station file's size.
#include <cerrno>
#include <cstring>
#include <string>

#include "dbxfile/internal.h"
#include "dbxfile/journal.h"

namespace dbxfile {

namespace {

constexpr std::uint32_t kPieceRecords = 2048;  // made, then written at once

// Writes `count` records in pieces, each made by `make` in turn; false when one could not be
// made (*why then says so) or written (errno tells why).
bool writeRecords(os::Handle fd, std::uint32_t count, const RecordMaker& make, std::string* why) {
    Block piece(kPieceRecords * kRecordSize);
    std::size_t filled = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        if (!make(index, piece.data() + filled, why)) return false;
        filled += kRecordSize;
        if (filled == piece.size()) {
            if (!os::writeNext(fd, piece.data(), filled)) return false;
            filled = 0;
        }
    }
    return os::writeNext(fd, piece.data(), filled);
}

Publication cannotWrite(const char* target) {
    return {Status::WriteFailed, std::string("cannot write ") + target + ": " + std::strerror(errno)};
}

}  // namespace

Publication writeRecordsWhole(const char* target, std::uint32_t count, const RecordMaker& make) {
    FolderLock lock(FolderLock::Exclusive);
    if (!lock.held()) return {Status::Refused, "nothing was written"};
    removeLeftTemporaries(target);  // what a writer killed before its rename left
    WholeFile whole;
    if (!whole.begin(target)) return cannotWrite(target);
    std::string why;
    if (!writeRecords(whole.fd(), count, make, &why)) {
        if (!why.empty()) return {Status::Refused, why + "; nothing was written"};
        return cannotWrite(target);
    }
    if (!whole.commit()) return cannotWrite(target);
    return {};
}

Publication publishDirectory(std::uint32_t count, const RecordMaker& make) {
    FolderLock lock(FolderLock::Exclusive);
    if (!lock.held() || journalInTheWay()) return {Status::Refused, "nothing was written"};
    return writeRecordsWhole(kDatabase, count, make);
}

StationFileSize stationFileSize(const char* path) {
    FolderLock lock(FolderLock::Shared);
    if (lock.outcome() == FolderLock::Busy) return {Status::Refused, 0};
    const os::File fd(openStationFile(path, os::Read));
    if (!fd) return {openFailed(), 0};
    return {Status::Done, os::sizeOf(fd.get())};
}

}  // namespace dbxfile
