#include "dbxfile/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "dbxfile/dbxfile.h"
#include "dbxfile/notices.h"
#include "dbxfile/os.h"

namespace dbxfile {

namespace {

// The layout: a header, then entries, each with a checksum, so that the torn tail of a journal
// whose writing was cut short is told from what was flushed before the directory was touched.
//   header: magic[8] "QJNL0002", length i64, existed u8, device u64, inode u64,
//           fragmentLength u32, fragment, checksum u64
//   entry:  kind u8 ('R' replaced, 'A' appended), at i64, count u32,
//           per record the checksums of its new bytes (two u64, one per piece), for 'R' the
//           old bytes, checksum u64
// A record is checked in pieces cut at the boundaries of the file's 512-byte sectors: a process
// that dies inside a write leaves whole pages written and the rest not, and a power cut whole
// sectors, so every piece of a record the change wrote holds either its old or its new bytes.
constexpr char kMagic[8] = {'Q', 'J', 'N', 'L', '0', '0', '0', '2'};
constexpr std::size_t kHeaderFixed = 8 + 8 + 1 + 8 + 8 + 4;
constexpr std::size_t kEntryHead = 1 + 8 + 4;
constexpr std::int64_t kRecord = static_cast<std::int64_t>(kRecordSize);
constexpr std::int64_t kSector = 512;
// No change writes more than one entry of this size: larger ones are not this program's.
constexpr std::uint32_t kLargestEntry = 64u << 20;
// Old bytes of at most every record the offsets reach, once, and the checksums: anything
// larger was never written by a change, and is refused unread.
constexpr std::int64_t kLargestJournal = kLargestLength + kLargestLength / 8 + (1 << 20);

std::uint64_t checksum(const char* bytes, std::size_t count, std::uint64_t hash = 0xCBF29CE484222325ull) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 0x100000001B3ull;
        hash ^= hash >> 29;
    }
    for (; i < count; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
    return hash;
}

// Where the first piece of the record at `at` ends: at a sector boundary inside it, or its end.
std::int64_t pieceSplit(std::int64_t at) { return std::min(at + kRecord, (at / kSector + 1) * kSector); }

template <typename T>
void put(Block& to, T value) {
    const auto bits = static_cast<std::uint64_t>(value);
    char bytes[sizeof value];
    for (std::size_t i = 0; i < sizeof value; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    to.append(bytes, sizeof bytes);
}

template <typename T>
T get(const char* from) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{static_cast<unsigned char>(from[i])} << (8 * i);
    return static_cast<T>(value);
}

// The checksums of the two pieces of every record in `fresh`, which goes to `at`.
void putPieceSums(Block& to, std::int64_t at, const char* fresh, std::size_t count) {
    for (std::size_t r = 0; r < count / kRecordSize; ++r) {
        const std::int64_t start = at + static_cast<std::int64_t>(r * kRecordSize);
        const auto first = static_cast<std::size_t>(pieceSplit(start) - start);
        const char* record = fresh + r * kRecordSize;
        put<std::uint64_t>(to, checksum(record, first));
        put<std::uint64_t>(to, checksum(record + first, kRecordSize - first));
    }
}

void putEntry(Block& to, char kind, std::int64_t at, const char* old, const char* fresh,
              std::size_t count) {
    const std::size_t head = to.size();
    to.append(&kind, 1);
    put<std::int64_t>(to, at);
    put<std::uint32_t>(to, static_cast<std::uint32_t>(count));
    putPieceSums(to, at, fresh, count);
    if (old) to.append(old, count);
    put<std::uint64_t>(to, checksum(to.data() + head, to.size() - head));
}

// --- reading a left journal ---

struct Header {
    std::int64_t length = 0;
    bool existed = true;
    os::FileId id;
    std::vector<char> fragment;
    std::int64_t size = 0;  // where the entries start
    std::int64_t whole() const { return length - static_cast<std::int64_t>(fragment.size()); }
};

struct Entry {
    char kind;
    std::int64_t at;
    std::uint32_t count;
    std::int64_t sums;  // where its checksums lie in the journal
    std::int64_t old;   // where its old bytes lie, -1 for an append
};

// A journal is torn (its change died before touching the directory), foreign (not one this
// program wrote, or one that names what no change can), or read.
enum class Reading { Read, Torn, Foreign };

Reading readHeader(os::Handle fd, std::int64_t journalSize, Header* header) {
    char fixed[kHeaderFixed];
    const os::Got got = os::readAt(fd, fixed, sizeof fixed, 0);
    if (!got.ok) return Reading::Foreign;
    // A journal cut inside its first write is only a beginning of the magic and a header.
    if (std::memcmp(fixed, kMagic, std::min(got.bytes, sizeof kMagic)) != 0) return Reading::Foreign;
    if (got.bytes < sizeof fixed) return Reading::Torn;
    header->length = get<std::int64_t>(fixed + 8);
    header->existed = fixed[16] != 0;
    header->id = {get<std::uint64_t>(fixed + 17), get<std::uint64_t>(fixed + 25)};
    const auto fragmentLength = get<std::uint32_t>(fixed + 33);
    if (fragmentLength >= kRecordSize) return Reading::Foreign;
    std::vector<char> all(fixed, fixed + sizeof fixed);
    all.resize(sizeof fixed + fragmentLength + 8);
    char* const rest = all.data() + sizeof fixed;
    const os::Got restGot = os::readAt(fd, rest, fragmentLength + 8, sizeof fixed);
    if (!restGot.ok) return Reading::Foreign;
    if (restGot.bytes < fragmentLength + 8) return Reading::Torn;
    const std::size_t summed = all.size() - 8;
    if (get<std::uint64_t>(all.data() + summed) != checksum(all.data(), summed)) return Reading::Torn;
    header->fragment.assign(rest, rest + fragmentLength);
    header->size = static_cast<std::int64_t>(all.size());
    const bool fits = header->length >= 0 && header->length <= kLargestLength &&
                      header->length % kRecord == fragmentLength && (header->existed || header->length == 0) &&
                      header->size <= journalSize;
    return fits ? Reading::Read : Reading::Foreign;
}

// Whether an entry lies where the change it came from can have written: replacements over the
// old whole records or over records it appended before (one run may cover both, across the old
// end), appends from the end of the whole records on, one after the other, and nothing past
// what the offsets reach.
bool entryFits(const Entry& e, std::int64_t appendedTo) {
    if (e.at < 0 || e.at % kRecord != 0 || e.count == 0 || e.count % kRecordSize != 0) return false;
    if (e.at + e.count > kLargestWhole) return false;
    if (e.kind == 'A') return e.at == appendedTo;
    return e.kind == 'R' && e.at + e.count <= appendedTo;
}

// The entries that were written whole, in the order they were written. False when one of them
// names what no change can.
bool readEntries(os::Handle fd, const Header& header, std::int64_t journalSize, std::vector<Entry>* entries) {
    std::vector<char> bytes;
    std::int64_t appendedTo = header.whole();
    for (std::int64_t pos = header.size;;) {
        char head[kEntryHead];
        if (const os::Got got = os::readAt(fd, head, sizeof head, pos); !got.ok || got.bytes < sizeof head) return true;
        Entry e{head[0], get<std::int64_t>(head + 1), get<std::uint32_t>(head + 9), pos + std::int64_t{kEntryHead}, -1};
        if (e.count > kLargestEntry || e.count % kRecordSize != 0) return false;
        const std::int64_t sums = static_cast<std::int64_t>(e.count / kRecordSize * 16);
        const std::int64_t body = sums + (e.kind == 'R' ? std::int64_t{e.count} : 0);
        if (e.sums + body + 8 > journalSize) return true;  // the torn tail of the last write
        bytes.resize(kEntryHead + static_cast<std::size_t>(body) + 8);
        std::memcpy(bytes.data(), head, sizeof head);
        const std::size_t wanted = bytes.size() - kEntryHead;
        const os::Got got = os::readAt(fd, bytes.data() + kEntryHead, wanted, e.sums);
        if (!got.ok || got.bytes < wanted) return true;
        const std::size_t summed = bytes.size() - 8;
        if (checksum(bytes.data(), summed) != get<std::uint64_t>(bytes.data() + summed)) return true;
        if (!entryFits(e, appendedTo)) return false;
        if (e.kind == 'R') e.old = e.sums + sums;
        if (e.kind == 'A') appendedTo = e.at + e.count;
        entries->push_back(e);
        pos = e.sums + body + 8;
    }
}

// --- checking that the directory is as the change left it ---

// One record a change wrote, once for every entry that names it.
struct Written {
    std::int64_t at;
    std::uint32_t order;   // the entry's place in the journal
    std::uint64_t sum[2];  // its new pieces
    std::int64_t old;      // its old bytes in the journal, -1 for an append
};

// Every record the entries name, by place, in the order they were written.
bool collectWritten(os::Handle journal, const std::vector<Entry>& entries, std::vector<Written>* written) {
    std::vector<char> sums;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::size_t records = e.count / kRecordSize;
        sums.resize(records * 16);
        const os::Got got = os::readAt(journal, sums.data(), sums.size(), e.sums);
        if (!got.ok || got.bytes < sums.size()) return false;
        for (std::size_t r = 0; r < records; ++r) {
            const std::int64_t offset = static_cast<std::int64_t>(r * kRecordSize);
            written->push_back({e.at + offset, i, {get<std::uint64_t>(sums.data() + 16 * r),
                                get<std::uint64_t>(sums.data() + 16 * r + 8)}, e.old < 0 ? -1 : e.old + offset});
        }
    }
    std::stable_sort(written->begin(), written->end(),
                     [](const Written& a, const Written& b) { return a.at < b.at; });
    return true;
}

// Checks one record of the directory, in its two pieces, against its state before the change
// (`old`, of which `oldPresent` bytes existed) and the states the change's writes gave it. At the
// end of the file, the old bytes may be there only in part: the old end being put back. Counts a
// piece that is neither; false on a read error.
bool checkRecord(os::Handle file, std::int64_t fileSize, std::int64_t at, const char* old, std::int64_t oldPresent,
                 const Written* first, const Written* last, int* torn) {
    char now[kRecordSize];
    const std::int64_t present = std::clamp<std::int64_t>(fileSize - at, 0, kRecord);
    const os::Got got = os::readAt(file, now, static_cast<std::size_t>(present), at);
    if (!got.ok || static_cast<std::int64_t>(got.bytes) < present) return false;
    const std::int64_t bounds[3] = {0, pieceSplit(at) - at, kRecord};
    for (int piece = 0; piece < 2; ++piece) {
        const std::int64_t from = bounds[piece], length = bounds[piece + 1] - bounds[piece];
        const std::int64_t here = std::clamp<std::int64_t>(present - from, 0, length);
        const std::int64_t before = std::clamp<std::int64_t>(oldPresent - from, 0, length);
        const bool cutShort = here < before && from + here == present && at + present == fileSize;
        if ((here == before || cutShort) && std::memcmp(now + from, old + from, static_cast<std::size_t>(here)) == 0)
            continue;
        bool isNew = false;
        if (here == length) {
            const std::uint64_t sum = checksum(now + from, static_cast<std::size_t>(length));
            for (const Written* w = first; w != last && !isNew; ++w) isNew = w->sum[piece] == sum;
        }
        if (!isNew) ++*torn;
    }
    return true;
}

// How far the change's appends reach: the longest the directory can have become.
std::int64_t reachOf(const Header& header, const std::vector<Entry>& entries) {
    std::int64_t reach = header.length;
    for (const Entry& e : entries)
        if (e.kind == 'A') reach = std::max(reach, e.at + e.count);
    return reach;
}

// Why the directory, as it is now, is not what the journal's change can have left; empty when
// it is.
std::string misfit(os::Handle journal, const Header& header, const std::vector<Entry>& entries, os::Handle file) {
    if (header.existed && os::idOf(file) != header.id)
        return "it was written for another file (a copy, a restored backup, or another folder's directory)";
    const std::int64_t reach = reachOf(header, entries);
    const std::int64_t size = os::sizeOf(file);
    if (size < header.whole()) return "the directory has been cut since: it is shorter than before the change";
    if (size > reach) return "the directory has grown since: it is longer than the change can have made it";
    std::vector<Written> written;
    if (!collectWritten(journal, entries, &written)) return "the journal cannot be read";
    int torn = 0;
    char old[kRecordSize];
    for (std::size_t i = 0; i < written.size();) {
        std::size_t end = i;
        while (end < written.size() && written[end].at == written[i].at) ++end;
        const std::int64_t at = written[i].at;
        std::int64_t oldPresent = 0;
        std::memset(old, 0, sizeof old);
        if (at < header.whole()) {  // a stored record: the first entry that names it has its old bytes
            const os::Got got = os::readAt(journal, old, kRecordSize, written[i].old);
            if (!got.ok || got.bytes < kRecordSize) return "the journal cannot be read";
            oldPresent = kRecord;
        } else {  // appended: over the fragment, and past the old end
            oldPresent = std::clamp<std::int64_t>(header.length - at, 0, kRecord);
            if (oldPresent > 0) std::memcpy(old, header.fragment.data(), static_cast<std::size_t>(oldPresent));
        }
        if (!checkRecord(file, size, at, old, oldPresent, written.data() + i, written.data() + end, &torn))
            return "the directory cannot be read";
        if (torn > 0) return "records it names hold bytes that neither the old directory nor the change had";
        i = end;
    }
    return {};
}

// Writes `old` at `at` where the file holds other bytes, or none: only the span from the first
// byte that differs to the last. A write cut short (by a file size limit, say) changed no more
// than that span, so putting it back writes where that write could, and a place that holds its
// old bytes already is not written at all.
bool putBack(os::Handle file, const char* old, std::size_t count, std::int64_t at, std::vector<char>& now) {
    now.resize(count);
    const os::Got got = os::readAt(file, now.data(), count, at);
    if (!got.ok) return false;
    const auto held = static_cast<std::ptrdiff_t>(got.bytes);
    const std::ptrdiff_t first = std::mismatch(now.begin(), now.begin() + held, old).first - now.begin();
    if (first == static_cast<std::ptrdiff_t>(count)) return true;
    std::ptrdiff_t end = static_cast<std::ptrdiff_t>(count);
    if (held == end)
        end -= std::mismatch(now.rbegin(), now.rend() - first, std::reverse_iterator(old + count)).first - now.rbegin();
    return os::writeAt(file, old + first, static_cast<std::size_t>(end - first), at + first);
}

// The old length and fragment. Where the fragment holds its old bytes, the file is only cut
// back to its old length; else it is cut to its whole records first and the fragment written
// after, so that a restore cut short leaves the start of the old fragment, which the next
// rollback recognises, and never new bytes where the old fragment ended.
bool restoreEnd(const Header& header, os::Handle file, std::vector<char>& now) {
    const auto fragmentBytes = static_cast<std::size_t>(header.fragment.size());
    now.resize(fragmentBytes);
    const os::Got got = os::readAt(file, now.data(), fragmentBytes, header.whole());
    if (!got.ok) return false;
    const bool fragmentKept = got.bytes == fragmentBytes && std::equal(now.begin(), now.end(), header.fragment.begin());
    const std::int64_t cut = fragmentKept ? header.length : header.whole();
    if (os::sizeOf(file) > cut && !os::resize(file, cut)) return false;
    return fragmentKept || os::writeAt(file, header.fragment.data(), fragmentBytes, header.whole());
}

// Puts the old bytes back, latest entry first, so that a place written twice ends as it was
// before the first write; then the old length and the fragment. What lay past the old whole
// records is cut off, so only the old records are written.
bool restore(os::Handle journal, const Header& header, const std::vector<Entry>& entries, os::Handle file) {
    std::vector<char> bytes, now;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (e->kind != 'R' || e->at >= header.whole()) continue;
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(e->count, header.whole() - e->at));
        bytes.resize(count);
        if (const os::Got got = os::readAt(journal, bytes.data(), count, e->old); !got.ok || got.bytes < count)
            return false;
        if (!putBack(file, bytes.data(), count, e->at, now)) return false;
    }
    return restoreEnd(header, file, now) && os::flushToDisk(file);
}

// The most files kept aside under one name: `name`, then `name`-2 up to this.
constexpr int kMostAside = 99;

// Moves the file at `from` out of the way, into the home's folder under `aside`, or the first of
// `aside`-2, -3, ... that is free: never over an earlier one, which is kept as it is. The name it
// got; "" when it could not be moved (errno), EEXIST when every name is taken.
std::string setAside(const std::string& from, const Home& home, const char* aside) {
    for (int n = 1; n <= kMostAside; ++n) {
        const std::string name = n == 1 ? std::string(aside) : std::string(aside) + "-" + std::to_string(n);
        const std::string to = home.path(name.c_str());
        if (os::lookAt(to.c_str()).entry != os::Entry::Missing || errno != ENOENT) continue;
        // A file system that can neither rename without replacing nor link gets a plain rename:
        // the name was free a moment ago, and the lock keeps every instance of this program away.
        if (os::placeIfAbsent(from.c_str(), to.c_str()) || (errno != EEXIST && os::replace(from.c_str(), to.c_str()))) {
            os::flushFolder(home.folder);
            return name;
        }
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// The journal goes out of the way under a name that says why, never over an earlier one.
// False: it was not applied.
bool refuse(const Home& home, const std::string& why) {
    const std::string journal = inFolder(kJournal, home.folder);
    const std::string aside = setAside(home.path(kJournal), home, kRefusedJournal);
    if (aside.empty()) {
        tell(journal + " does not fit " + kDatabase + " (" + why +
             (errno == EEXIST ? "); it was not applied, and no change can be made until it is moved out of the "
                                "folder, since the refused journals kept there already are too many"
                              : "); it was not applied and cannot be moved aside: move it out of the folder"));
        return false;
    }
    tell(journal + " did not fit " + kDatabase + " as it is now: " + why + ". It was not applied: " + kDatabase +
         " is left exactly as it is, and the journal is kept as " + aside +
         ". If a change was cut short, look at the stations it touched.");
    return false;
}

// A "quintara.jnl" that cannot be opened or read as a plain file: it stays, and says why.
void unusable(const Home& home) {
    const char* kind = os::kindOf(home.path(kJournal).c_str());
    const std::string what = std::strcmp(kind, "a file") == 0 ? "cannot be read" : std::string("is ") + kind;
    tellOnce(inFolder(kJournal, home.folder) + " " + what + ", not a journal this program can use: no change can be "
             "made to " + kDatabase + " until it is removed or moved out of the folder");
}

// What a change that made the directory left in it: nothing, all it was to write (it was made,
// and only its journal had not gone yet), or a part.
struct Made {
    enum { Nothing, All, Part } what = Nothing;
    std::int64_t stations = 0;  // the whole records it holds
};

// Whether every place the entries name holds what the last write there wrote, and the file
// reaches as far as the appends, no farther.
bool holdsAllWritten(os::Handle journal, const Header& header, const std::vector<Entry>& entries, os::Handle file) {
    if (os::sizeOf(file) != reachOf(header, entries)) return false;
    std::vector<Written> written;
    if (!collectWritten(journal, entries, &written)) return false;
    char now[kRecordSize];
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (i + 1 < written.size() && written[i + 1].at == written[i].at) continue;  // written again later
        const Written& last = written[i];
        const os::Got got = os::readAt(file, now, kRecordSize, last.at);
        if (!got.ok || got.bytes < kRecordSize) return false;
        const auto first = static_cast<std::size_t>(pieceSplit(last.at) - last.at);
        if (checksum(now, first) != last.sum[0] || checksum(now + first, kRecordSize - first) != last.sum[1])
            return false;
    }
    return true;
}

Made whatWasMade(os::Handle journal, const Header& header, const std::vector<Entry>& entries, os::Handle file) {
    const std::int64_t size = os::sizeOf(file);
    if (size == 0) return {};
    return {holdsAllWritten(journal, header, entries, file) ? Made::All : Made::Part, size / kRecord};
}

// Undoes a change that made the directory, which did not exist before it. Undone, an empty file
// goes again (a link stays a link); one that holds all the change wrote stays, since the change
// was made. One that holds a part of it has whole records, which the journal says the change
// wrote: but no checksum proves who wrote them, and removing them could lose stations, so the
// file is moved aside instead, and a notice says where. False when that could not be done: the
// journal stays, and stands in the way of every change until it is undone.
bool undoMade(const Made& made, const Home& home) {
    if (made.what == Made::All) return true;
    if (made.what == Made::Nothing) return home.directory != kDatabase || os::remove(kDatabase) || errno == ENOENT;
    const std::string journal = inFolder(kJournal, home.folder);
    const std::string held = std::to_string(made.stations) + (made.stations == 1 ? " station" : " stations");
    const std::string aside = setAside(home.directory, home, kRolledBack);
    if (aside.empty()) {
        tell(journal + " could not be undone: its change made " + kDatabase + ", which holds " + held +
             " now, and was cut short; " + kDatabase + " could not be moved aside (" +
             (errno == EEXIST ? std::string("too many rolled-back directories are kept there already")
                              : std::string(std::strerror(errno))) +
             "). No change can be made until the journal is removed or moved out of the folder");
        return false;
    }
    tell(journal + " was left by a change that made " + kDatabase + " and was cut short. Undoing it would have "
         "removed " + kDatabase + " with the " + held + " it holds, so the file was moved aside as " + aside +
         " instead: no station was lost, and the folder is as it was before that change. If the stations are "
         "yours, rename " + aside + " back to " + kDatabase + ".");
    return true;
}

// Applies a journal whose header was read to the directory of `home`: true when its change is
// undone or needs no undo, so that the journal goes; false when it was refused and moved aside,
// or must stay to be tried again.
bool applyLeft(os::Handle journal, const Header& header, std::int64_t journalSize, const Home& home) {
    std::vector<Entry> entries;
    if (!readEntries(journal, header, journalSize, &entries))
        return refuse(home, "it names places that no change of this directory can write");
    Made made;
    {
        os::File file(os::openRegular(home.directory.c_str(), os::ReadWrite));
        if (!file) {
            // A directory the change was to make that never came: nothing to undo.
            if (errno == ENOENT && !header.existed) return true;
            return refuse(home, errno == ENOENT ? "the directory it was written for is gone"
                                                : std::string("the directory cannot be opened: ") + std::strerror(errno));
        }
        if (const std::string why = misfit(journal, header, entries, file.get()); !why.empty()) return refuse(home, why);
        if (header.existed) return restore(journal, header, entries, file.get());
        made = whatWasMade(journal, header, entries, file.get());
    }  // closed: Windows moves no file that is open
    return undoMade(made, home);
}

}  // namespace

void Journal::begin(os::Handle fd) {
    home_ = directoryHome();
    const bool existed = fd != os::kNoFile;
    const std::int64_t size = existed ? std::min(os::sizeOf(fd), kLargestLength) : 0;
    const std::int64_t whole = size - size % kRecord;
    char fragment[kRecordSize];
    std::size_t fragmentBytes = 0;
    if (size > whole) fragmentBytes = os::readAt(fd, fragment, static_cast<std::size_t>(size - whole), whole).bytes;
    const os::FileId id = existed ? os::idOf(fd) : os::FileId{};
    pending_.clear();
    pending_.append(kMagic, sizeof kMagic);
    put<std::int64_t>(pending_, whole + static_cast<std::int64_t>(fragmentBytes));
    const char existedFlag = existed ? 1 : 0;
    pending_.append(&existedFlag, 1);
    put<std::uint64_t>(pending_, id.device);
    put<std::uint64_t>(pending_, id.inode);
    put<std::uint32_t>(pending_, static_cast<std::uint32_t>(fragmentBytes));
    pending_.append(fragment, fragmentBytes);
    put<std::uint64_t>(pending_, checksum(pending_.data(), pending_.size()));
}

void Journal::keep(std::int64_t at, const char* old, const char* fresh, std::size_t count) {
    if (count > 0) putEntry(pending_, 'R', at, old, fresh, count);
}

void Journal::keepAppended(std::int64_t at, const char* fresh, std::size_t count) {
    if (count > 0) putEntry(pending_, 'A', at, nullptr, fresh, count);
}

Status Journal::sync() {
    if (pending_.empty()) return Status::Done;
    const bool fresh = fd_ == os::kNoFile;
    // A journal that is there already could not be undone when the lock was taken, or is no
    // journal at all: it must not be written over, and the directory must not change.
    const std::string path = home_.path(kJournal);
    if (fresh && (fd_ = os::open(path.c_str(), os::ReadWrite | os::Create | os::Exclusive | os::NoFollow)) == os::kNoFile) {
        if (errno != EEXIST || !journalInTheWay()) return Status::WriteFailed;
        pending_.clear();
        return Status::Refused;
    }
    const bool written = os::writeAt(fd_, pending_.data(), pending_.size(), written_) && os::flushToDisk(fd_);
    if (written) written_ += static_cast<std::int64_t>(pending_.size());
    pending_.clear();
    if (!written) {
        // The first write: the directory is untouched, and the journal goes. A later one: the
        // journal keeps what settle() needs to undo the writes before it.
        if (fresh) end();
        return Status::WriteFailed;
    }
    if (fresh) os::flushFolder(home_.folder);  // the journal's name must be on disk before the directory changes
    return Status::Done;
}

void Journal::end() {
    if (fd_ != os::kNoFile) {
        os::close(std::exchange(fd_, os::kNoFile));
        written_ = 0;
        os::remove(home_.path(kJournal).c_str());
        os::flushFolder(home_.folder);  // else a power cut could bring the journal back and undo a finished change
    }
    pending_.clear();
}

void Journal::leave() {
    if (fd_ != os::kNoFile) os::close(std::exchange(fd_, os::kNoFile));
    written_ = 0;
    pending_.clear();
}

Status Journal::settle(os::Handle file, Status outcome) {
    pending_.clear();
    if (outcome == Status::Done || fd_ == os::kNoFile) {  // made, or nothing journaled and so nothing written
        end();
        return outcome;
    }
    Header header;
    std::vector<Entry> entries;
    // A directory this change made, exclusively and never through a link, holds nothing but what
    // it wrote a moment ago: it goes again.
    if (readHeader(fd_, written_, &header) == Reading::Read && readEntries(fd_, header, written_, &entries) &&
        (header.existed ? restore(fd_, header, entries, file) : (os::remove(kDatabase) || errno == ENOENT))) {
        end();
        return outcome;
    }
    leave();
    tell(inFolder(kDatabase) + " could not be put back at once as it was before the change: " +
         inFolder(kJournal, home_.folder) + " keeps what it held, and the next operation on the folder puts it back");
    return Status::WriteFailed;
}

bool journalLeft() { return os::lookAt(directoryHome().path(kJournal).c_str()).entry != os::Entry::Missing; }

bool journalInTheWay() {
    if (!journalLeft()) return false;
    tell(inFolder(kJournal, directoryHome().folder) + " is still there, and stands in the way: a change cut short "
         "earlier could not be undone, or the file is none of this program's. No change can be made to " + kDatabase +
         " until it is removed or moved out of the folder");
    return true;
}

void rollBackLeftChange() {
    const Home home = directoryHome();
    const std::string path = home.path(kJournal);
    os::File journal(os::openRegular(path.c_str(), os::Read | os::NoFollow | os::NoBlock));
    if (!journal) {
        if (errno != ENOENT) unusable(home);
        return;
    }
    const std::int64_t journalSize = os::sizeOf(journal.get());
    if (journalSize > kLargestJournal) {
        refuse(home, "it is larger than any change can write");
        return;
    }
    Header header;
    const Reading reading = readHeader(journal.get(), journalSize, &header);
    if (reading == Reading::Foreign) {
        refuse(home, "it is not a journal this program wrote, or names what no change can");
        return;
    }
    // A torn header means the change died before it touched the directory.
    if (reading == Reading::Read && !applyLeft(journal.get(), header, journalSize, home)) return;
    os::remove(path.c_str());
    os::flushFolder(home.folder);
}

}  // namespace dbxfile
