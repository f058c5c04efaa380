// A rollback journal "quintara.jnl" beside a directory, as a change whose process died leaves it
// or as anyone may put one there. The first operation that takes the folder's lock applies it
// only where it fits and moves it aside otherwise: nothing but the directory changes, and the
// directory is either as it was or as the journal says its change found it. No station is lost
// by it: a directory that holds a whole record is never removed, but moved aside as
// "quintara.dbx.rolled-back" with all its bytes and a notice. Then a change runs over what is
// left, and leaves whole records.
//
// The input: a byte of flags, a byte that picks the operations, two bytes that say how long the
// directory is, then the directory's bytes and the journal's. The journal is read here again on
// its own from its layout, to make its checksums right when the flags say so and to work out
// the directory it describes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbxfile/dbxfile.h"
#include "fuzz_support.h"

namespace {

using dbxfile::kDatabase;
using dbxfile::kJournal;
using dbxfile::kRefusedJournal;
using dbxfile::kRolledBack;
using dbxfile::Status;
using fuzz::escaped;
using fuzz::kRecord;

enum Flags : unsigned {
    kNoDirectory = 1,
    kSameFile = 2,        // the header names the directory written here, and its checksum is made right
    kFixChecksums = 4,    // the checksums of the header and of every entry are made right
    kWritesDone = 8,      // the records the entries name hold what the change wrote: their sums say so
    kChangeFirst = 16,    // the change takes the lock first, without a read before it
    kRefusedBefore = 32,  // a refused journal of an earlier crash is there already
    kJournalLink = 64,    // the journal is a link to the file outside the folder, which holds its bytes
    kJournalFifo = 128,
};

// The low half of the second byte picks the operation; the high half the read that takes the
// lock before a change.
enum Operation : unsigned {
    kWalk, kFindFirst, kListLines, kToolList, kToolCheck,  // the reads
    kAppend, kReplaceOrAppend, kMerge, kDelete, kChangeInPlace, kToolMerge, kToolImport, kToolDelete,
    kOperations
};
constexpr unsigned kReads = kToolCheck + 1;

// --- the journal's layout ---
//   header: magic "QJNL0002", length i64, existed u8, device u64, inode u64, fragment length u32,
//           the fragment, checksum u64
//   entry:  kind u8, at i64, count u32, two u64 sums of the new bytes per record (its pieces
//           before and after a 512-byte sector boundary), for 'R' the old bytes, checksum u64

constexpr std::string_view kMagic = "QJNL0002";
constexpr std::size_t kLengthAt = 8, kExistedAt = 16, kDeviceAt = 17, kInodeAt = 25, kFragmentLengthAt = 33;
constexpr std::size_t kHeaderFixed = 37;
constexpr std::size_t kEntryHead = 13;
constexpr std::size_t kSector = 512;
// How far the model of a restore writes; no journal that fits a directory this small reaches it.
constexpr std::uint64_t kModelReach = 1u << 26;

std::uint64_t get(std::string_view from, std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(from[at + i])} << (8 * i);
    return value;
}

void put(std::string& to, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) to[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// FNV-1a over the bytes taken as little-endian 64-bit words, the high bits folded down after
// each, then over the bytes left one at a time.
std::uint64_t checksum(std::string_view bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        hash = (hash ^ get(bytes, i, 8)) * 0x100000001B3ull;
        hash ^= hash >> 29;
    }
    for (; i < bytes.size(); ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
    return hash;
}

// Where the header's checksum lies; 0 when the header is not all there.
std::size_t headerSumAt(std::string_view j) {
    if (j.size() < kHeaderFixed) return 0;
    const std::uint64_t fragment = get(j, kFragmentLengthAt, 4);
    if (fragment >= kRecord || j.size() < kHeaderFixed + fragment + 8) return 0;
    return kHeaderFixed + fragment;
}

// A journal cut inside its first write holds only a beginning of the magic.
bool magicFits(std::string_view j) { return kMagic.starts_with(j.substr(0, kMagic.size())); }

bool headerWhole(std::string_view j) {
    const std::size_t at = headerSumAt(j);
    return magicFits(j) && at > 0 && get(j, at, 8) == checksum(j.substr(0, at));
}

// Whether a whole header names a directory that was there, and another file than `st`.
bool writtenForAnother(std::string_view j, const struct stat& st) {
    return headerWhole(j) && j[kExistedAt] != 0 &&
           (get(j, kDeviceAt, 8) != static_cast<std::uint64_t>(st.st_dev) ||
            get(j, kInodeAt, 8) != static_cast<std::uint64_t>(st.st_ino));
}

struct Entry {
    std::size_t head;  // where it starts
    char kind;
    std::uint64_t at;  // as the journal says it: a negative i64 is very large here
    std::size_t count;
    std::size_t sums;  // where its piece sums lie
    std::size_t old;   // where its old bytes lie ('R' only)
    std::size_t sum;   // where its checksum lies
    bool summed;       // whether that checksum is right
};

// Every entry that is all there behind the header, summed right or not, up to one that is not.
std::vector<Entry> entriesOf(std::string_view j) {
    std::vector<Entry> entries;
    const std::size_t header = headerSumAt(j);
    if (header == 0) return entries;
    for (std::size_t pos = header + 8; pos + kEntryHead <= j.size();) {
        Entry e{pos, j[pos], get(j, pos + 1, 8), static_cast<std::size_t>(get(j, pos + 9, 4)), pos + kEntryHead, 0, 0,
                false};
        if (e.count % kRecord != 0) break;
        e.old = e.sums + e.count / kRecord * 16;
        e.sum = e.old + (e.kind == 'R' ? e.count : 0);
        if (e.sum + 8 > j.size()) break;
        e.summed = get(j, e.sum, 8) == checksum(j.substr(pos, e.sum - pos));
        entries.push_back(e);
        pos = e.sum + 8;
    }
    return entries;
}

void sumHeader(std::string& j) {
    if (const std::size_t at = headerSumAt(j)) put(j, at, checksum(std::string_view(j).substr(0, at)));
}

void sumEntries(std::string& j) {
    for (const Entry& e : entriesOf(j)) put(j, e.sum, checksum(std::string_view(j).substr(e.head, e.sum - e.head)));
}

void patchIdentity(std::string& j, const struct stat& st) {
    if (j.size() < kHeaderFixed) return;
    put(j, kDeviceAt, static_cast<std::uint64_t>(st.st_dev));
    put(j, kInodeAt, static_cast<std::uint64_t>(st.st_ino));
    sumHeader(j);
}

// Every piece of a record an entry names that the directory holds whole gets its sum.
void sumWrites(std::string& j, std::string_view directory) {
    for (const Entry& e : entriesOf(j)) {
        for (std::size_t r = 0; r < e.count / kRecord && e.at < directory.size(); ++r) {
            const std::uint64_t start = e.at + r * kRecord;
            const std::uint64_t split = std::min(start + kRecord, (start / kSector + 1) * kSector);
            const std::uint64_t bounds[3] = {start, split, start + kRecord};
            for (int piece = 0; piece < 2; ++piece)
                if (bounds[piece + 1] <= directory.size())
                    put(j, e.sums + 16 * r + 8 * piece,
                        checksum(directory.substr(bounds[piece], bounds[piece + 1] - bounds[piece])));
        }
    }
}

// --- the directory the journal describes ---

struct Directory {
    bool there = false;
    std::string bytes;
    bool operator==(const Directory&) const = default;
};

// A write of the model, as pwrite makes it: a hole before it reads as zeros.
bool writeAt(std::string& file, std::uint64_t at, std::string_view bytes) {
    if (at > kModelReach) return false;
    if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
    file.replace(at, bytes.size(), bytes);
    return true;
}

// The state the change found, as its journal says it: the old bytes of every 'R' entry written
// back, the latest first, the file cut to the old length and the fragment put back; no directory
// when the change made it. Nothing when the header is not whole or says what no file can be.
std::optional<Directory> describedState(std::string_view j, const Directory& now) {
    if (!headerWhole(j)) return std::nullopt;
    if (j[kExistedAt] == 0) return Directory{};
    const auto length = static_cast<std::int64_t>(get(j, kLengthAt, 8));
    const std::size_t fragmentLength = get(j, kFragmentLengthAt, 4);
    const std::int64_t whole = length - static_cast<std::int64_t>(fragmentLength);
    if (!now.there || whole < 0) return std::nullopt;
    std::vector<Entry> entries = entriesOf(j);
    const auto torn = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.summed; });
    entries.erase(torn, entries.end());
    Directory then = now;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        if (e->kind == 'R' && !writeAt(then.bytes, e->at, j.substr(e->old, e->count))) return std::nullopt;
    if (static_cast<std::int64_t>(then.bytes.size()) > length) then.bytes.resize(static_cast<std::size_t>(length));
    const std::string_view fragment = j.substr(kHeaderFixed, fragmentLength);
    if (!fragment.empty() && !writeAt(then.bytes, static_cast<std::uint64_t>(whole), fragment)) return std::nullopt;
    return then;
}

// --- the folder ---

enum class Kind { Plain, Link, Fifo };

struct Input {
    unsigned flags = 0;
    unsigned operation = 0;
    unsigned read = 0;
    Directory directory;
    std::string journal;  // as written, its checksums and identity made right where the flags say
    Kind kind = Kind::Plain;
    std::string refusedName;  // where a journal moved aside goes
};

constexpr const char* kSentinel = "sentinel.txt";
constexpr const char* kOutside = "../outside/sentinel";
constexpr const char* kCsv = "in.csv";
const std::string kEarlierRefused = "an earlier journal, refused\n";

std::string record(std::string_view call, std::string_view name) {
    std::string r(kRecord, '\0');
    std::memcpy(r.data(), call.data(), call.size());
    std::memcpy(r.data() + dbxfile::kName.offset, name.data(), name.size());
    return r;
}

const std::string kNewRecord = record("OE3NEW", "Neu");
const std::string kReplacing = record("DK0XYZ", "Hans Neu");
const std::string kUpdateFile = record("DK0XYZ", "Hans Update") + record("OE3QQQ", "Dazu");
const std::string kCsvText = "call,tel\nDL1ABC,0301\nOE3CSV,1\n";

struct Kept {
    const char* path;
    std::string bytes;
    unsigned mode;
};

Kept outsideFile(const Input& in) {
    return {kOutside, in.kind == Kind::Link ? in.journal : "outside the folder\n", 0600};
}
const Kept kBeside{kSentinel, "beside the directory\n", 0640};

void place(const Kept& k) {
    fuzz::writeFile(k.path, k.bytes);
    chmod(k.path, k.mode);
}

bool lexists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

Directory directoryNow() { return {fuzz::exists(kDatabase), fuzz::readFile(kDatabase)}; }

Input split(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Input in;
    in.flags = size > 0 ? data[0] : 0;
    in.operation = (size > 1 ? data[1] & 15 : 0) % kOperations;
    in.read = (size > 1 ? data[1] >> 4 : 0) % kReads;
    const std::size_t length = size > 3 ? (data[2] | data[3] << 8) : 0;
    const std::string_view rest = bytes.substr(std::min<std::size_t>(size, 4));
    const std::string_view directory = rest.substr(0, std::min(length, rest.size()));
    in.directory = {!(in.flags & kNoDirectory), in.flags & kNoDirectory ? "" : std::string(directory)};
    in.journal = rest.substr(directory.size());
    in.kind = in.flags & kJournalLink ? Kind::Link : in.flags & kJournalFifo ? Kind::Fifo : Kind::Plain;
    in.refusedName = in.flags & kRefusedBefore ? std::string(kRefusedJournal) + "-2" : kRefusedJournal;
    return in;
}

// A fresh folder: the directory, the journal, the files a change may need, one file beside them
// and one outside the folder that nothing may touch.
void setUp(Input& in) {
    dbxfile::takeNotices();
    fuzz::clearFolder();
    place(kBeside);
    fuzz::writeFile(dbxfile::kUpdate, kUpdateFile);
    fuzz::writeFile(kCsv, kCsvText);
    if (in.directory.there) {
        fuzz::writeFile(kDatabase, in.directory.bytes);
        struct stat st {};
        if (in.flags & kSameFile && stat(kDatabase, &st) == 0) patchIdentity(in.journal, st);
    }
    if (in.flags & kWritesDone) sumWrites(in.journal, in.directory.bytes);
    if (in.flags & kFixChecksums) {
        sumEntries(in.journal);
        sumHeader(in.journal);
    }
    place(outsideFile(in));
    if (in.kind == Kind::Plain) fuzz::writeFile(kJournal, in.journal);
    if (in.kind == Kind::Link) FUZZ_CHECK(symlink(kOutside, kJournal) == 0, "cannot make the link");
    if (in.kind == Kind::Fifo) FUZZ_CHECK(mkfifo(kJournal, 0644) == 0, "cannot make the FIFO");
    if (in.flags & kRefusedBefore) fuzz::writeFile(kRefusedJournal, kEarlierRefused);
}

std::vector<std::string> namesIn(const char* folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void checkKept(const Kept& k, const char* when) {
    struct stat st {};
    FUZZ_CHECK(lstat(k.path, &st) == 0 && S_ISREG(st.st_mode), std::string(when) + ": " + k.path + " is gone");
    FUZZ_CHECK((st.st_mode & 07777) == k.mode, std::string(when) + ": the mode of " + k.path + " changed");
    FUZZ_CHECK(fuzz::readFile(k.path) == k.bytes, std::string(when) + ": " + k.path + " changed");
}

// The journal that is still "quintara.jnl" is what was put there.
void checkJournalLeft(const Input& in, const char* when) {
    struct stat st {};
    FUZZ_CHECK(lstat(kJournal, &st) == 0, when);
    if (in.kind == Kind::Fifo) FUZZ_CHECK(S_ISFIFO(st.st_mode), std::string(when) + ": the FIFO was replaced");
    if (in.kind == Kind::Link)
        FUZZ_CHECK(S_ISLNK(st.st_mode) && std::filesystem::read_symlink(kJournal) == kOutside,
                   std::string(when) + ": the link was replaced");
}

// Nothing outside the folder changes; in it, only the directory, the lock file and a journal
// moved aside with all its bytes. The journal stays only when it is no plain file, which can be
// neither applied nor moved aside.
void checkFolder(const Input& in, const char* when) {
    checkKept(kBeside, when);
    checkKept(outsideFile(in), when);
    FUZZ_CHECK(namesIn("../outside") == std::vector<std::string>{"sentinel"},
               std::string(when) + ": a file outside the folder");
    FUZZ_CHECK((namesIn("..") == std::vector<std::string>{"outside", "station"}),
               std::string(when) + ": a file beside the folder");
    FUZZ_CHECK(fuzz::readFile(dbxfile::kUpdate) == kUpdateFile && fuzz::readFile(kCsv) == kCsvText, when);
    if (in.flags & kRefusedBefore)
        FUZZ_CHECK(fuzz::readFile(kRefusedJournal) == kEarlierRefused, std::string(when) + ": the earlier refused one");
    std::vector<std::string> allowed{kCsv,     dbxfile::kUpdate, kSentinel,  dbxfile::kLockFile,
                                     kDatabase, in.refusedName,   kRolledBack};
    if (in.flags & kRefusedBefore) allowed.emplace_back(kRefusedJournal);
    if (in.kind != Kind::Plain) allowed.emplace_back(kJournal);
    for (const std::string& name : fuzz::folderFiles()) {
        FUZZ_CHECK(name != kJournal || in.kind != Kind::Plain,
                   std::string(when) + ": a plain journal was neither removed nor moved aside");
        FUZZ_CHECK(std::find(allowed.begin(), allowed.end(), name) != allowed.end(),
                   std::string(when) + ": " + escaped(name) + " appeared");
    }
    if (in.kind != Kind::Plain) checkJournalLeft(in, when);
    if (lexists(kRolledBack)) {
        struct stat st {};
        FUZZ_CHECK(lstat(kRolledBack, &st) == 0 && S_ISREG(st.st_mode) && fuzz::readFile(kRolledBack) == in.directory.bytes,
                   std::string(when) + ": the directory moved aside is not what was there");
    }
    if (lexists(in.refusedName)) {
        struct stat st {};
        FUZZ_CHECK(lstat(in.refusedName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                       fuzz::readFile(in.refusedName.c_str()) == in.journal,
                   std::string(when) + ": the journal moved aside is not what was there");
    }
}

std::string joined(const std::vector<std::string>& notices) {
    std::string all;
    for (const std::string& n : notices) all += n + "\n";
    return all;
}

bool namesJournal(const std::string& notices) { return notices.find(kJournal) != std::string::npos; }
bool namesRolledBack(const std::string& notices) { return notices.find(kRolledBack) != std::string::npos; }

// Whether a whole header says the directory did not exist before its change.
bool madeTheDirectory(std::string_view j) { return headerWhole(j) && j[kExistedAt] == 0; }

// --- the operations ---

// The read saw the directory as it is after the rollback. Returns the notices it left.
std::string runRead(unsigned read) {
    dbxfile::Walk walk;
    Status status = Status::Done;
    std::size_t lines = 0;
    if (read == kToolList || read == kToolCheck) {
        const fuzz::Result r = fuzz::dbxtool({read == kToolList ? "list" : "check"});
        FUZZ_CHECK(r.status >= 0 && r.status <= 2, std::to_string(r.status) + r.err);
        return r.err;
    }
    if (read == kWalk) walk = dbxfile::walkRecords(kDatabase, [](const char*, std::int32_t) { return true; });
    if (read == kFindFirst) {
        char out[kRecord];
        const dbxfile::Found hit = dbxfile::findFirst(kDatabase, "DK0XYZ", out);
        walk.status = hit.status;
        walk.length = hit.length;
    }
    if (read == kListLines) walk = dbxfile::eachListLine(kDatabase, [&](const char*) { ++lines; });
    status = walk.status;
    const Directory now = directoryNow();
    FUZZ_CHECK(status == (now.there ? Status::Done : Status::NoFile), "the read's status");
    if (now.there) FUZZ_CHECK(walk.length == static_cast<std::int32_t>(now.bytes.size()), std::to_string(walk.length));
    if (read == kListLines && now.there)
        FUZZ_CHECK(lines == (now.bytes.size() + kRecord - 1) / kRecord, std::to_string(lines) + " list lines");
    return joined(dbxfile::takeNotices());
}

fuzz::Result runTool(unsigned operation) {
    if (operation == kToolMerge) return fuzz::dbxtool({"merge"});
    if (operation == kToolImport) return fuzz::dbxtool({"import", kCsv});
    return fuzz::dbxtool({"delete", "--yes", "DK0XYZ"});
}

Status runFileWork(unsigned operation) {
    char last[kRecord];
    switch (operation) {
    case kAppend: return dbxfile::appendRecord(kDatabase, kNewRecord.data()).status;
    case kReplaceOrAppend: return dbxfile::replaceOrAppend(kDatabase, kReplacing.data()).status;
    case kMerge: return dbxfile::mergeUpdate(dbxfile::kUpdate, kDatabase, last).status;
    case kDelete: return dbxfile::deleteRecords("DL1ABC", last).status;
    default: break;
    }
    bool appended = false;
    return dbxfile::changeInPlace(
               kDatabase,
               [](const char* stored, char* out) {
                   if (fuzz::callsign(stored) != "DK0XYZ") return false;
                   std::memcpy(out, stored, kRecord);
                   out[dbxfile::kName.offset] = 'X';
                   return true;
               },
               [&](char* out) {
                   if (std::exchange(appended, true)) return false;
                   std::memcpy(out, kNewRecord.data(), kRecord);
                   return true;
               },
               1)
        .status;
}

// Runs the change; returns the notices it left. A journal still in the way lets it change nothing.
std::string runChange(const Input& in) {
    if (in.operation >= kToolMerge) {
        const fuzz::Result r = runTool(in.operation);
        FUZZ_CHECK(r.status >= 0 && r.status <= 2, std::to_string(r.status) + r.err);
        return r.err;
    }
    const Status status = runFileWork(in.operation);
    FUZZ_CHECK(status != Status::WriteFailed, "a write failed");
    if (in.kind != Kind::Plain) FUZZ_CHECK(status != Status::Done, "a change was made past a journal in the way");
    return joined(dbxfile::takeNotices());
}

// --- the checks ---

// After the first lock: the journal removed, with the directory as it was or as the journal
// describes it, and no notice; moved aside or kept, with the directory as it was, and a notice
// for one moved aside.
void checkRollback(const Input& in, const std::string& notices) {
    checkFolder(in, "after the rollback");
    const Directory now = directoryNow();
    if (lexists(kRolledBack)) {
        FUZZ_CHECK(!now.there, "moved aside, yet a directory is there");
        FUZZ_CHECK(madeTheDirectory(in.journal), "moved aside by a journal of a change to a directory that existed");
        FUZZ_CHECK(namesRolledBack(notices), "moved aside without a notice: " + notices);
        FUZZ_CHECK(!lexists(in.refusedName) && !lexists(kJournal), "moved aside, and its journal not removed");
        return;
    }
    // No station is lost: a directory that held a whole record is there still.
    if (in.directory.there && in.directory.bytes.size() >= kRecord)
        FUZZ_CHECK(now.there, "a directory that held stations was removed");
    const bool asItWas = now == in.directory;
    const bool moved = lexists(in.refusedName), kept = in.kind != Kind::Plain;
    if (kept || moved) {
        FUZZ_CHECK(asItWas, std::string(moved ? "moved aside" : "kept") + ", yet the directory changed: " +
                                escaped(now.bytes) + "\nfor\n" + escaped(in.directory.bytes));
        if (moved) FUZZ_CHECK(namesJournal(notices), "moved aside without a notice: " + notices);
        return;
    }
    const std::optional<Directory> described = describedState(in.journal, in.directory);
    FUZZ_CHECK(asItWas || now == described,
               "the directory is neither as it was nor as the journal describes it: " + escaped(now.bytes) +
                   (described ? "\nfor\n" + escaped(described->bytes) : "\n(the journal describes none)"));
    FUZZ_CHECK(!namesJournal(notices), "a notice for a journal removed: " + notices);
    FUZZ_CHECK(magicFits(in.journal), "a file that is no journal was removed");
    if (!headerWhole(in.journal)) FUZZ_CHECK(asItWas, "a torn journal changed the directory");
    struct stat st {};
    if (in.directory.there && stat(kDatabase, &st) == 0 && writtenForAnother(in.journal, st))
        FUZZ_CHECK(asItWas, "a journal written for another file changed the directory");
}

// After the change: whole records, and at most the fragment that was there before it.
void checkChange(const Input& in, const std::vector<Directory>& before, const std::string& notices) {
    checkFolder(in, "after the change");
    FUZZ_CHECK(!fuzz::exists(dbxfile::kTemp), "temp.dbx left behind");
    const Directory now = directoryNow();
    if (in.kind != Kind::Plain)
        FUZZ_CHECK(now == in.directory, "the directory was made or changed past a journal that stands in the way: " +
                                            escaped(now.bytes));
    if ((in.flags & kChangeFirst) && lexists(in.refusedName))
        FUZZ_CHECK(namesJournal(notices), "moved aside without a notice: " + notices);
    if ((in.flags & kChangeFirst) && lexists(kRolledBack))
        FUZZ_CHECK(namesRolledBack(notices), "the directory moved aside without a notice: " + notices);
    const std::size_t fragment = now.bytes.size() % kRecord;
    bool fits = fragment == 0;
    for (const Directory& b : before) {
        const std::string_view old = std::string_view(b.bytes).substr(b.bytes.size() - b.bytes.size() % kRecord);
        fits = fits || (old.size() == fragment && now.bytes.ends_with(old));
    }
    FUZZ_CHECK(fits, "the directory ends in a fragment that was not there: " + escaped(now.bytes));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (!fuzz::enterPrivateFolder("fuzz_journal", argc, argv)) return 0;
    // The station folder, and a folder beside it that stands for everything outside.
    std::error_code error;
    std::filesystem::create_directory("station", error);
    std::filesystem::create_directory("outside", error);
    if (error || chdir("station") != 0) {
        std::perror("cannot make the station folder");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in = split(data, size);
    setUp(in);
    const bool change = in.operation >= kReads;
    std::vector<Directory> before{in.directory};
    if (!change || !(in.flags & kChangeFirst)) {
        checkRollback(in, runRead(change ? in.read : in.operation));
        before = {directoryNow()};
    } else if (const std::optional<Directory> described = describedState(in.journal, in.directory)) {
        before.push_back(*described);
    }
    if (change) checkChange(in, before, runChange(in));
    return 0;
}
