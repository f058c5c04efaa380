#include "database/journal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "database/fileio.h"

namespace dbxfile {

using namespace io;

namespace {

// The layout: a header, then entries, each with a checksum, so that the torn tail of a journal
// whose writing was cut short is told from what was flushed before the directory was touched.
//   header: magic[8] "QJNL0001", length i64, existed u8, pathLength u32, fragmentLength u32,
//           path, fragment, checksum u64
//   entry:  at i64, count u32, checksum u64 (of at, count and the bytes), bytes
constexpr char kMagic[8] = {'Q', 'J', 'N', 'L', '0', '0', '0', '1'};
constexpr std::size_t kHeaderFixed = 8 + 8 + 1 + 4 + 4;
constexpr std::size_t kEntryHead = 8 + 4 + 8;
constexpr std::uint32_t kMaxPath = 4096;
constexpr std::uint32_t kMaxEntry = 64u << 20;

std::uint64_t checksum(const char* bytes, std::size_t count, std::uint64_t hash = 0xCBF29CE484222325ull) {
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
    return hash;
}

template <typename T>
void put(std::vector<char>& to, T value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof value; ++i) to.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

template <typename T>
T get(const char* from) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{static_cast<unsigned char>(from[i])} << (8 * i);
    return static_cast<T>(value);
}

struct Header {
    std::string path;
    std::int64_t length = 0;
    bool existed = true;
    std::vector<char> fragment;
    std::size_t size = 0;  // where the entries start
};

bool readHeader(int fd, Header* header) {
    char fixed[kHeaderFixed];
    std::size_t got = 0;
    if (!readFully(fd, fixed, sizeof fixed, 0, &got) || got < sizeof fixed) return false;
    if (std::memcmp(fixed, kMagic, sizeof kMagic) != 0) return false;
    header->length = get<std::int64_t>(fixed + 8);
    header->existed = fixed[16] != 0;
    const auto pathLength = get<std::uint32_t>(fixed + 17);
    const auto fragmentLength = get<std::uint32_t>(fixed + 21);
    if (pathLength == 0 || pathLength > kMaxPath || fragmentLength >= kRecordSize || header->length < 0) return false;
    std::vector<char> rest(pathLength + fragmentLength + 8);
    if (!readFully(fd, rest.data(), rest.size(), sizeof fixed, &got) || got < rest.size()) return false;
    const std::uint64_t sum = checksum(rest.data(), pathLength + fragmentLength, checksum(fixed, sizeof fixed));
    if (get<std::uint64_t>(rest.data() + pathLength + fragmentLength) != sum) return false;
    header->path.assign(rest.data(), pathLength);
    header->fragment.assign(rest.data() + pathLength, rest.data() + pathLength + fragmentLength);
    header->size = sizeof fixed + rest.size();
    return true;
}

struct Entry {
    std::int64_t at;
    std::uint32_t count;
    off_t bytes;  // where its old bytes lie in the journal
};

// The entries that were written whole, in the order they were written.
std::vector<Entry> readEntries(int fd, std::size_t from) {
    std::vector<Entry> entries;
    std::vector<char> bytes;
    for (off_t pos = static_cast<off_t>(from);;) {
        char head[kEntryHead];
        std::size_t got = 0;
        if (!readFully(fd, head, sizeof head, pos, &got) || got < sizeof head) break;
        Entry e{get<std::int64_t>(head), get<std::uint32_t>(head + 8), pos + static_cast<off_t>(kEntryHead)};
        if (e.at < 0 || e.count == 0 || e.count > kMaxEntry) break;
        bytes.resize(e.count);
        if (!readFully(fd, bytes.data(), e.count, e.bytes, &got) || got < e.count) break;
        if (checksum(bytes.data(), e.count, checksum(head, 12)) != get<std::uint64_t>(head + 12)) break;
        entries.push_back(e);
        pos = e.bytes + static_cast<off_t>(e.count);
    }
    return entries;
}

// Puts the old bytes back, latest entry first, so that a place written twice ends as it was
// before the first write; then the old length and the fragment.
bool restore(int journal, const Header& header) {
    Fd file(openFile(header.path.c_str(), O_RDWR));
    if (!file) return errno == ENOENT;
    std::vector<char> bytes;
    const std::vector<Entry> entries = readEntries(journal, header.size);
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        bytes.resize(e->count);
        std::size_t got = 0;
        if (!readFully(journal, bytes.data(), e->count, e->bytes, &got) || got < e->count) return false;
        if (!writeFully(file.get(), bytes.data(), e->count, e->at)) return false;
    }
    struct stat st {};
    if (fstat(file.get(), &st) != 0) return false;
    if (st.st_size > header.length && ftruncate(file.get(), header.length) != 0) return false;
    const off_t fragmentAt = header.length - static_cast<off_t>(header.fragment.size());
    if (!header.fragment.empty() && !writeFully(file.get(), header.fragment.data(), header.fragment.size(), fragmentAt))
        return false;
    return flushToDisk(file.get());
}

}  // namespace

void Journal::begin(const char* path, int fd) {
    const std::int32_t length = fd >= 0 ? lengthOf(fd) : 0;
    char fragment[kRecordSize];
    std::size_t fragmentBytes = 0;
    if (length % static_cast<std::int32_t>(kRecordSize) > 0)
        readFully(fd, fragment, static_cast<std::size_t>(length) % kRecordSize, length - length % kRecordSize,
                  &fragmentBytes);
    const std::size_t pathLength = std::min<std::size_t>(std::strlen(path), kMaxPath);
    const std::int64_t whole = length - length % static_cast<std::int32_t>(kRecordSize);
    pending_.assign(kMagic, kMagic + sizeof kMagic);
    put<std::int64_t>(pending_, whole + static_cast<std::int64_t>(fragmentBytes));
    pending_.push_back(fd >= 0 ? 1 : 0);
    put<std::uint32_t>(pending_, static_cast<std::uint32_t>(pathLength));
    put<std::uint32_t>(pending_, static_cast<std::uint32_t>(fragmentBytes));
    pending_.insert(pending_.end(), path, path + pathLength);
    pending_.insert(pending_.end(), fragment, fragment + fragmentBytes);
    put<std::uint64_t>(pending_, checksum(pending_.data(), pending_.size()));
}

void Journal::keep(std::int32_t at, const char* old, std::size_t count) {
    if (count == 0) return;
    const std::size_t head = pending_.size();
    put<std::int64_t>(pending_, at);
    put<std::uint32_t>(pending_, static_cast<std::uint32_t>(count));
    const std::uint64_t sum = checksum(old, count, checksum(pending_.data() + head, 12));
    put<std::uint64_t>(pending_, sum);
    pending_.insert(pending_.end(), old, old + count);
}

Status Journal::sync() {
    if (pending_.empty()) return Status::Done;
    const bool fresh = fd_ < 0;
    // A journal that is there already could not be undone when the lock was taken: it must
    // not be written over, and the directory must not change until it is.
    if (fresh && (fd_ = openFile(kJournal, O_RDWR | O_CREAT | O_EXCL)) < 0) return Status::WriteFailed;
    const off_t at = lseek(fd_, 0, SEEK_END);
    const bool written = at >= 0 && writeFully(fd_, pending_.data(), pending_.size(), at) && flushToDisk(fd_);
    pending_.clear();
    if (!written) {
        end();
        return Status::WriteFailed;
    }
    if (fresh) flushFolder();  // the journal's name must be on disk before the directory changes
    return Status::Done;
}

void Journal::end() {
    if (fd_ >= 0) {
        close(std::exchange(fd_, -1));
        unlink(kJournal);
        flushFolder();  // else a power cut could bring the journal back and undo a finished change
    }
    pending_.clear();
}

bool journalLeft() { return access(kJournal, F_OK) == 0; }

void rollBackLeftChange() {
    Fd journal(openFile(kJournal, O_RDONLY));
    if (!journal) return;
    Header header;
    // A header that is not whole means the change died before it touched the directory.
    if (readHeader(journal.get(), &header)) {
        if (!header.existed) {
            unlink(header.path.c_str());
        } else if (!restore(journal.get(), header)) {
            return;  // kept, to be tried again by the next operation
        }
    }
    unlink(kJournal);
    flushFolder();
}

}  // namespace dbxfile
