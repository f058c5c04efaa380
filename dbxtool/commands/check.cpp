// The check of a station file: what can go wrong in one, found in a single walk.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "codepage/codepage.h"
#include "dbxfile/callhash.h"
#include "dbxtool/commands/check.h"
#include "dbxtool/shared/fieldforms.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/lanes.h"
#include "dbxtool/shared/text.h"
#include "dbxtool/sources/readahead.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::kRecordSize;
using dbxfile::Status;

constexpr std::size_t kSearchBarLength = 10;  // what the search bar takes
constexpr std::size_t kShownPerKind = 100;
constexpr std::size_t kRecordsPerLine = 10;  // of a station stored more than once
constexpr std::size_t kBlockRecords = 256;   // read at once: about 110 KB, which stays in the cache
constexpr unsigned kLanes = 3;              // threads reading and looking at the records

// Records are counted from 1 for people; the offset says exactly where one lies.
std::string recordLabel(std::int32_t offset) {
    return "record " + std::to_string(offset / static_cast<std::int32_t>(kRecordSize) + 1) + " (offset " +
           std::to_string(offset) + ")";
}

// The problems of one kind, the first hundred kept unless all are wanted.
class Findings {
public:
    Findings(const char* title, bool all) : title_(title), all_(all) {}
    void add(std::string line) {
        ++count_;
        if (all_ || lines_.size() < kShownPerKind) lines_.push_back(std::move(line));
    }
    // One more whose line is made only when it is kept: a kind found in most records costs
    // a count for each, not a line.
    template <typename Line>
    void addMade(const Line& line) {
        if (all_ || lines_.size() < kShownPerKind) add(line());
        else ++count_;
    }
    std::size_t count() const { return count_; }
    void print(Output& out) const {
        if (count_ == 0) return;
        out << title_ << ":\n";
        for (const std::string& line : lines_) out << "  " << line << "\n";
        if (count_ > lines_.size())
            out << "  ... and " << std::to_string(count_ - lines_.size()) << " more (--all shows them)\n";
    }

private:
    const char* title_;
    bool all_;
    std::size_t count_ = 0;
    std::vector<std::string> lines_;
};

// The callsigns of all records, for finding those stored more than once. A million callsigns
// do not fit the processor's caches, and a hash table over all of them would miss the cache
// at nearly every entry. So they are first sorted by the top byte of their hashes into 256
// parts, and each part, a few thousand callsigns, gets a small table that stays in the cache.
class Callsigns {
public:
    static constexpr std::size_t kSharedFrom = 100'000;  // callsigns, at least, for more than one thread
    // Room for `expected` callsigns.
    void reserve(std::size_t expected) {
        text_.reserve(expected * 8);
        ends_.reserve(expected);
        hashes_.reserve(expected);
    }
    // A callsign and its hashOf, which may be taken on another thread beforehand.
    void add(std::string_view call, std::uint32_t hash) {
        text_ += call;
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
        hashes_.push_back(hash);
    }
    std::string_view at(std::uint32_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(start, ends_[i] - start);
    }
    // Each callsign stored more than once, with its record indexes in file order, in the order
    // of their first records.
    std::vector<std::vector<std::uint32_t>> repeated() const {
        const std::vector<Entry> parts = byTopByte();
        // Where each part begins; the parts are shared out among the threads in runs of them.
        std::vector<std::size_t> begins;
        for (std::size_t at = 0; at < parts.size(); ++at)
            if (at == 0 || parts[at].hash >> 24 != parts[at - 1].hash >> 24) begins.push_back(at);
        begins.push_back(parts.size());
        const std::size_t count = begins.size() - 1;
        std::array<std::vector<std::vector<std::uint32_t>>, kLanes> found;
        const auto findIn = [&](unsigned lane) {
            const Entry* part = nullptr;  // the one the table holds: its values are places in it
            dbxfile::CallsignTable table([&](std::uint32_t n) { return at(part[n].index); });
            for (std::size_t p = count * lane / kLanes; p < count * (lane + 1) / kLanes; ++p) {
                part = parts.data() + begins[p];
                findRepeats(part, begins[p + 1] - begins[p], table, found[lane]);
            }
        };
        std::vector<std::thread> others;
        if (parts.size() >= kSharedFrom)
            for (unsigned lane = 1; lane < kLanes; ++lane) others.emplace_back(findIn, lane);
        const unsigned mine = others.empty() ? kLanes : 1;  // the runs this thread takes
        for (unsigned lane = 0; lane < mine; ++lane) findIn(lane);
        for (std::thread& other : others) other.join();
        std::vector<std::vector<std::uint32_t>> groups = std::move(found[0]);
        for (unsigned lane = 1; lane < kLanes; ++lane)
            groups.insert(groups.end(), std::make_move_iterator(found[lane].begin()),
                          std::make_move_iterator(found[lane].end()));
        std::sort(groups.begin(), groups.end());
        return groups;
    }

    // The top half of the callsign hash: its top byte sorts the callsigns into their parts, and
    // all of it is the check that spares a part's table most compares.
    static std::uint32_t hashOf(std::string_view call) {
        return static_cast<std::uint32_t>(dbxfile::callsignHash(call) >> 32);
    }

private:
    struct Entry {
        std::uint32_t hash;
        std::uint32_t index;
    };

    // Every callsign's entry, parts in the order of their top byte, each part in file order.
    std::vector<Entry> byTopByte() const {
        std::size_t starts[257] = {};
        for (std::uint32_t h : hashes_) ++starts[(h >> 24) + 1];
        for (int i = 0; i < 256; ++i) starts[i + 1] += starts[i];
        std::vector<Entry> parts(hashes_.size());
        for (std::uint32_t i = 0; i < hashes_.size(); ++i) parts[starts[hashes_[i] >> 24]++] = {hashes_[i], i};
        return parts;
    }

    // The repeats within one part: a table of the first entry of each callsign, its place in the
    // part, made anew for each part.
    template <typename Table>
    void findRepeats(const Entry* part, std::size_t count, Table& table,
                     std::vector<std::vector<std::uint32_t>>& groups) const {
        table.clear(count);
        std::vector<std::uint32_t> groupOf;
        for (std::uint32_t n = 0; n < count; ++n) {
            const Entry& e = part[n];
            bool added = false;
            // The entry's 32 bits of the hash are all the table takes of it.
            const std::uint32_t first = table.add(at(e.index), e.hash, n, &added).value;
            if (added) continue;
            if (groupOf.empty()) groupOf.assign(count, UINT32_MAX);
            if (groupOf[first] == UINT32_MAX) {
                groupOf[first] = static_cast<std::uint32_t>(groups.size());
                groups.push_back({part[first].index});
            }
            groups[groupOf[first]].push_back(e.index);
        }
    }

    std::string text_;
    std::vector<std::uint32_t> ends_;    // where each callsign ends in text_
    std::vector<std::uint32_t> hashes_;  // each one's hash, 32 bits of it
};

std::size_t expectedRecords(const char* file) {
    return static_cast<std::size_t>(dbxfile::stationFileSize(file).wholeRecords());
}

// Which bytes ansiToUpper changes: the search bar's capitals never type them.
struct LowerCase {
    bool byte[256] = {};
    LowerCase() {
        for (unsigned b = 0; b < 256; ++b) byte[b] = codepage::ansiToUpper(static_cast<char>(b)) != static_cast<char>(b);
    }
};
const LowerCase kLowerCase;

// A station stored more than once and in which records: the first ten, then how many there are
// in all; with --all every one, ten to a line, so that no line grows with the file.
std::string repeatedLine(std::string_view call, const std::vector<std::uint32_t>& records, bool all) {
    std::string line = inQuotes(call) + " in records";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i == kRecordsPerLine && !all) return line + ", ... (" + std::to_string(records.size()) + " in all)";
        line += i == 0 ? " " : i % kRecordsPerLine == 0 ? ",\n    " : ", ";
        line += std::to_string(records[i] + 1);
    }
    return line;
}

// Whether the record's callsign is one the search bar finds, terminated within its field: at
// most ten characters, no lower-case letter, no blank, seen in one look at its first sixteen
// bytes. Bytes from 0x80 on are left to the closer look, being letters of either case or none.
bool plainCallsign(const char* record) {
    const lanes::Bytes v = lanes::load(record);
    const std::uint32_t ends = lanes::bitsOf(v == 0);
    const std::uint32_t odd = lanes::bitsOf(lanes::controlOrHigh(v) | (v == ' ') | ((v >= 'a') & (v <= 'z')));
    static_assert(kSearchBarLength < lanes::kWidth && kSearchBarLength < dbxfile::kCall.capacity);
    constexpr std::uint32_t kShort = (1u << (kSearchBarLength + 1)) - 1;  // a terminator within the first 11 bytes
    if ((ends & kShort) == 0) return false;
    const std::uint32_t text = (1u << __builtin_ctz(ends)) - 1;
    return (odd & text) == 0;
}

void checkCallsign(std::string_view call, std::int32_t offset, Findings& unterminated, Findings& unfindable) {
    if (call.size() >= dbxfile::kCall.capacity)
        unterminated.add(recordLabel(offset) + ": " + inQuotes(call.substr(0, dbxfile::kCall.capacity)) +
                         " runs on into the next field, as " + inQuotes(call));
    std::vector<const char*> why;
    if (std::any_of(call.begin(), call.end(), [](char c) { return kLowerCase.byte[static_cast<unsigned char>(c)]; }))
        why.push_back("lower-case letters");
    if (call.find(' ') != std::string_view::npos) why.push_back("blanks");
    if (call.size() > kSearchBarLength) why.push_back("more than 10 characters");
    if (why.empty()) return;
    std::string line = recordLabel(offset) + ": " + inQuotes(call) + " has ";
    for (std::size_t i = 0; i < why.size(); ++i)
        line += (i == 0 ? "" : i + 1 == why.size() ? " and " : ", ") + std::string(why[i]);
    unfindable.add(line);
}

// Whether no byte of the record, terminators aside, is a control character or lies from 0x7F to
// 0x9F: then no field holds a byte that is no text. One look at the whole record, sixteen bytes
// at a time, spares most records the look at each field; letters with accents lie above.
bool plainRecord(const char* record) {
    const auto nearControl = [](lanes::Bytes v) {
        return (((v & 0x60) == 0) & (v != 0)) | (v == 0x7F);  // 0x01 to 0x1F, 0x7F to 0x9F
    };
    lanes::Mask any{};
    constexpr std::size_t kLast = kRecordSize - lanes::kWidth;  // the last load overlaps the one before
    for (std::size_t at = 0; at < kLast; at += lanes::kWidth) any |= nearControl(lanes::load(record + at));
    any |= nearControl(lanes::load(record + kLast));
    return !lanes::any(any);
}

void checkText(const char* record, std::int32_t offset, Findings& noText) {
    for (int f = 0; f < kFieldCount; ++f) {
        const dbxfile::Field& field = dbxfile::kFields[f];
        bool flagged = false;
        const std::size_t length = lanes::scanText(
            record + field.offset, field.capacity, kRecordSize - field.offset,
            [](lanes::Bytes v) { return (v <= 0x1F) | (lanes::Bytes(v - 0x7F) <= 0x1E); },  // 0x7F to 0x9D
            &flagged);
        if (!flagged) continue;  // most texts: no byte even near the controls
        const std::string_view text(record + field.offset, length);
        const auto bad =
            std::find_if(text.begin(), text.end(), [](char c) { return isNoText(static_cast<unsigned char>(c)); });
        if (bad == text.end()) continue;
        char detail[64];
        std::snprintf(detail, sizeof detail, "byte 0x%02X at character %zu", static_cast<unsigned char>(*bad),
                      static_cast<std::size_t>(bad - text.begin()) + 1);
        noText.add(recordLabel(offset) + ", " + kFieldNames[f] + ": " + detail);
    }
}

// Whether the field is empty or of its form (a locator or a birth date): others are warned of,
// since the file takes any text there.
bool plainField(const char* record, int field) {
    const std::string_view text = fieldText(record, field);
    return text.empty() || (field == kLocatorField ? isMaidenhead(text) : isBirthDate(text));
}

void warnOfField(const char* record, int field, std::int32_t offset, Findings& warnings) {
    warnings.addMade([&] { return recordLabel(offset) + ": " + inQuotes(fieldText(record, field)); });
}

// What stands beside the directory file (in the folder, or beside the file a link leads to) in
// the way of its changes: a journal that could not be undone or is no journal; and what was kept
// aside: the journals refused, and the directories a rollback moved aside with their stations.
void checkJournals(Findings& journals) {
    namespace fs = std::filesystem;
    const std::string folder = dbxfile::directoryHome().folder;
    std::error_code error;
    if (dbxfile::journalLeft())
        journals.add(folder + dbxfile::kJournal + " is still there: no change can be made until it is removed or "
                     "moved out of the folder");
    for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : fs::path(folder), error)) {
        const std::string own = utf8Text(entry.path().filename());
        const std::string name = folder + own;
        if (own.starts_with(dbxfile::kRefusedJournal))
            journals.add(name + ": a journal that did not fit the directory and was not applied; the directory was "
                         "left as it was");
        if (own.starts_with(dbxfile::kRolledBack))
            journals.add(name + ": a directory moved aside by the undo of a change that had made it, with every "
                         "station it held; rename it back to " + dbxfile::kDatabase + " to use it");
    }
}

// What the first look at a block's records found, on the thread that read them: each one's
// callsign and its hash, and whether its callsign or its texts need the closer look.
struct Screened {
    enum : std::uint8_t { kCallsign = 1, kText = 2, kLocator = 4, kBorn = 8 };
    std::array<std::string_view, kBlockRecords> calls;
    std::array<std::uint32_t, kBlockRecords> hashes;
    std::array<std::uint8_t, kBlockRecords> closer;

    void look(const char* records, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const char* record = records + i * kRecordSize;
            calls[i] = dbxfile::callsignOf(record);
            hashes[i] = Callsigns::hashOf(calls[i]);
            closer[i] = (plainCallsign(record) ? 0 : kCallsign) | (plainRecord(record) ? 0 : kText) |
                        (plainField(record, kLocatorField) ? 0 : kLocator) | (plainField(record, kBornField) ? 0 : kBorn);
        }
    }
};

}  // namespace

int checkFile(Console& console, const CheckOptions& options) {
    Findings fragment("a fragment at the end", true);
    Findings repeated("stations stored more than once (only the first is ever found)", options.all);
    Findings unterminated("callsigns without a terminator", options.all);
    Findings unfindable("callsigns the search bar can never find", options.all);
    Findings noText("bytes that are not Windows-1252 text", options.all);
    Findings journals("journals beside the directory", true);
    // Warnings: the file takes any text in these fields, so they change no exit status.
    Findings locators("warning: QTH locators that are no Maidenhead locator (2, 4, 6 or 8 characters)", options.all);
    Findings birthDates("warning: birth dates that are no DD.MM.YYYY date", options.all);
    Callsigns calls;
    dbxfile::Walk walk;
    {
        std::optional<FolderLock> lock;
        if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
        calls.reserve(expectedRecords(options.file.c_str()));
        // The records are looked at first on the threads that read them, in blocks small enough
        // to stay in the processor's cache, then taken in file order.
        std::array<Screened, kLanes> screened;
        walk = walkInLanes(
            options.file.c_str(), kBlockRecords, kLanes,
            [&](unsigned lane, std::size_t, const char* records, std::size_t count) {
                screened[lane].look(records, count);
            },
            [&](unsigned lane, std::size_t block, const char* records, std::size_t count) {
                const Screened& s = screened[lane];
                for (std::size_t i = 0; i < count; ++i) {
                    calls.add(s.calls[i], s.hashes[i]);
                    if (s.closer[i] == 0) continue;
                    const auto offset = static_cast<std::int32_t>((block * kBlockRecords + i) * kRecordSize);
                    if (s.closer[i] & Screened::kCallsign) checkCallsign(s.calls[i], offset, unterminated, unfindable);
                    if (s.closer[i] & Screened::kText) checkText(records + i * kRecordSize, offset, noText);
                    if (s.closer[i] & Screened::kLocator)
                        warnOfField(records + i * kRecordSize, kLocatorField, offset, locators);
                    if (s.closer[i] & Screened::kBorn) warnOfField(records + i * kRecordSize, kBornField, offset, birthDates);
                }
            });
        if (options.file == dbxfile::kDatabase) checkJournals(journals);
        if (walk.status != Status::Done) {
            // A directory a rollback moved aside is named even where none is left.
            Output out(console.out);
            journals.print(out);
            return notRead(console, walk.status, options.file.c_str());
        }
    }
    const std::int32_t whole = walk.length - walk.fragmentLength;
    if (walk.fragmentLength > 0)
        fragment.add(counted(static_cast<std::size_t>(walk.fragmentLength), "byte") + " at offset " +
                     std::to_string(whole) + ", part of a record never written whole; " +
                     (options.file == dbxfile::kDatabase ? "the next station saved is written over it"
                                                         : "no lookup or merge reads it"));
    for (const auto& group : calls.repeated()) repeated.add(repeatedLine(calls.at(group.front()), group, options.all));
    Output out(console.out);
    const std::int32_t stations = whole / static_cast<std::int32_t>(kRecordSize);
    out << options.file << ": " << counted(static_cast<std::size_t>(stations), "station") << "\n";
    std::size_t problems = 0;
    for (const Findings* f : {&fragment, &repeated, &unterminated, &unfindable, &noText, &journals}) {
        f->print(out);
        problems += f->count();
    }
    const std::size_t warnings = locators.count() + birthDates.count();
    locators.print(out);
    birthDates.print(out);
    out << (problems == 0 ? std::string("no problems found") : counted(problems, "problem") + " found");
    out << (warnings == 0 ? std::string() : ", " + counted(warnings, "warning")) << "\n";
    return problems == 0 ? kSuccess : kNoResult;
}

// --- the command line ---

void describeCheck(CLI::App& command, CheckOptions& a) {
    a.file = dbxfile::kDatabase;
    command.add_option("FILE", a.file, "the file")->option_text("(quintara.dbx)");
    command.add_flag("--all", a.all,
                     "every problem, not the first hundred of each kind, and every record of a station stored "
                     "more than once, ten to a line, not the first ten");
}

int runCheck(Console& console, CheckOptions& a) { return checkFile(console, a); }

}  // namespace dbxtool
