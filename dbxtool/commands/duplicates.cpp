// The duplicates command: stations that are likely one station twice, found in one walk of the
// directory on three threads and in the sorted hashes of its texts, looked at in parts that stay
// in the cache, so that a million stations cost little more than the walk.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "codepage/codepage.h"
#include "dbxtool/commands/duplicates.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/text.h"
#include "dbxtool/sources/readahead.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::Status;

constexpr int kAddressFields[] = {kStreetField, kPlzField, kTownField};
constexpr char kSeparator = '\0';            // no field holds it: it ends a field's text

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Letters as capitals, as the search bar compares callsigns: looked up, not worked out, for
// each of the many bytes hashed and compared.
struct Capitals {
    char of[256];
    Capitals() {
        for (unsigned c = 0; c < 256; ++c) of[c] = codepage::ansiToUpper(static_cast<char>(c));
    }
    char operator()(char c) const { return of[static_cast<unsigned char>(c)]; }
};
const Capitals kCapitals;

bool foldedEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return kCapitals(x) == kCapitals(y); });
}

// Eight bytes, the first the lowest, with letters as capitals. Plain ASCII, most of them, is
// folded all at once: a-z are its only letters with capitals, and no capital of a byte from 0x80
// on is ASCII, so both ways give the same bytes.
std::uint64_t foldedWord(std::uint64_t word) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    if ((word & kHigh) == 0) {
        const std::uint64_t fromA = word + 0x1F1F1F1F1F1F1F1Full;  // a byte's high bit: 'a' (0x61) or above
        const std::uint64_t pastZ = word + 0x0505050505050505ull;  // '{' (0x7B) or above
        return word - ((fromA & ~pastZ & kHigh) >> 2);
    }
    std::uint64_t folded = 0;
    for (int i = 0; i < 64; i += 8)
        folded |= std::uint64_t{static_cast<unsigned char>(kCapitals(static_cast<char>(word >> i)))} << i;
    return folded;
}

// A hash of texts with their letters as capitals, eight bytes at a time: texts equal but for
// case hash alike.
class FoldedHash {
public:
    // A text whose bytes may be read up to `readableEnd`.
    void add(std::string_view text, const char* readableEnd) {
        h_ = (h_ + text.size()) * kMultiplier;
        for (std::size_t at = 0; at < text.size(); at += 8) {
            const std::size_t count = std::min<std::size_t>(8, text.size() - at);
            std::uint64_t word = 0;
            if (static_cast<std::size_t>(readableEnd - text.data()) >= at + 8) {
                std::memcpy(&word, text.data() + at, 8);
                if (count < 8) word &= (std::uint64_t{1} << (8 * count)) - 1;
            } else {
                for (std::size_t i = 0; i < count; ++i)
                    word |= std::uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
            }
            h_ = (h_ ^ foldedWord(word)) * kMultiplier;
            h_ ^= h_ >> 29;
        }
    }
    std::uint64_t value() const {
        const std::uint64_t h = (h_ ^ (h_ >> 32)) * 0xD6E8FEB86659FD93ull;
        return h ^ (h >> 32);
    }

private:
    static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t h_ = 0;
};

std::uint64_t foldedHash(std::string_view text) {
    FoldedHash h;
    h.add(text, text.data() + text.size());
    return h.value();
}

// A station's text by its hash, in one number: the hash's top bits above the station's 23 (a
// directory holds at most 4,902,930 stations). Sorted, the stations of one hash lie together, in
// file order; texts equal but for case have one hash.
struct Hashed {
    static constexpr int kStationBits = 23;
    static constexpr std::uint64_t kStationMask = (std::uint64_t{1} << kStationBits) - 1;
    static_assert(dbxfile::kLargestWhole / dbxfile::kRecordSize <= kStationMask);
    std::uint64_t bits;

    Hashed() = default;
    Hashed(std::uint64_t hash, std::uint32_t station) : bits((hash & ~kStationMask) | station) {}
    std::uint64_t hash() const { return bits >> kStationBits; }
    std::uint32_t station() const { return static_cast<std::uint32_t>(bits & kStationMask); }
    bool operator<(const Hashed& other) const { return bits < other.bits; }
};

// The directory is read on three threads in blocks, each thread taking the texts of its blocks'
// stations and putting their hashes into parts by the hashes' top bits; the parts are then sorted
// on three threads, each small enough to stay in the cache.
constexpr unsigned kLanes = 3;
constexpr std::size_t kBlockRecords = 256;  // about 110 KB, which stays in the processor's cache
constexpr int kPartBits = 8;
constexpr std::size_t kParts = std::size_t{1} << kPartBits;

struct Parted {
    std::array<std::vector<Hashed>, kParts> parts;
    void add(const Hashed& key) { parts[key.bits >> (64 - kPartBits)].push_back(key); }
    // Room for a lane's share of so many stations, and some more, since the hashes spread unevenly.
    void reserve(std::size_t stations) {
        const std::size_t each = stations / kLanes / kParts;
        for (std::vector<Hashed>& part : parts) part.reserve(each + each / 8 + 16);
    }
};

// Runs work(i) for every i below `count`, on kLanes threads.
template <typename Work>
void shareOut(std::size_t count, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    std::vector<std::thread> others;
    for (unsigned t = 1; t < kLanes; ++t) others.emplace_back(worker);
    worker();
    for (std::thread& t : others) t.join();
}

// One part's keys from every lane, sorted by hash, then station.
std::vector<Hashed> sortedPart(const std::array<Parted, kLanes>& lanes, std::size_t part) {
    std::vector<Hashed> keys;
    for (const Parted& lane : lanes) keys.insert(keys.end(), lane.parts[part].begin(), lane.parts[part].end());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Each run of sorted keys with one hash, split into the runs of stations whose texts are equal
// but for case (in file order, as a hash's run is): `visit(stations)` for each of more than one.
template <typename TextOf, typename Visit>
void eachTextOfMany(const std::vector<Hashed>& keys, const TextOf& textOf, const Visit& visit) {
    std::vector<std::uint32_t> stations, others;
    for (std::size_t at = 0; at < keys.size();) {
        std::size_t end = at + 1;
        while (end < keys.size() && keys[end].hash() == keys[at].hash()) ++end;
        if (end == at + 1) {  // most texts: one station, whose text need not be looked at
            at = end;
            continue;
        }
        others.clear();
        for (std::size_t k = at; k < end; ++k) others.push_back(keys[k].station());
        at = end;
        while (others.size() > 1) {  // more than one text in a run: hashes that collide
            stations.clear();
            const std::string_view text = textOf(others.front());
            std::size_t kept = 0;
            for (std::uint32_t s : others) {
                if (foldedEqual(textOf(s), text)) stations.push_back(s);
                else others[kept++] = s;
            }
            others.resize(kept);
            if (stations.size() > 1) visit(stations);
        }
    }
}

// Room for texts that never moves, taken from the system in pieces of a megabyte or more: the
// heap of a thread that grew by many small pieces would ask the system for each.
class Store {
public:
    // Room for `most` bytes, of which used() keeps the first.
    char* room(std::size_t most) {
        if (left_ < most) {
            const std::size_t size = std::max(kPiece, most);
            pieces_.emplace_back(new char[size]);
            at_ = pieces_.back().get();
            left_ = size;
        }
        return at_;
    }
    void used(std::size_t count) {
        at_ += count;
        left_ -= count;
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    std::vector<std::unique_ptr<char[]>> pieces_;
    char* at_ = nullptr;
    std::size_t left_ = 0;
};

// The texts of a block's stations, one after the other in a store, each made of pieces.
class Texts {
public:
    void begin(Store& store, std::size_t most) { start_ = at_ = store.room(most); }
    void extend(std::string_view piece) {
        if (piece.empty()) return;  // an empty view may have no bytes behind it at all
        std::memcpy(at_, piece.data(), piece.size());
        at_ += piece.size();
    }
    void close() { ends_[count_++] = static_cast<std::uint32_t>(at_ - start_); }
    void finish(Store& store) { store.used(static_cast<std::size_t>(at_ - start_)); }
    std::string_view at(std::size_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends_[i - 1];
        return {start_ + start, ends_[i] - start};
    }

private:
    char* start_ = nullptr;
    char* at_ = nullptr;
    std::size_t count_ = 0;
    std::array<std::uint32_t, kBlockRecords> ends_;
};

// The most a station's texts can take: a callsign without a terminator runs to the record's end.
constexpr std::size_t kCallMost = dbxfile::kRecordSize;
constexpr std::size_t kAddressMost = dbxfile::kFields[kNameField].capacity + dbxfile::kFields[4].capacity +
                                     dbxfile::kFields[5].capacity + dbxfile::kFields[6].capacity + 3;

// The texts of one block's stations.
struct Taken {
    Texts calls;      // each station's callsign, blanks around it left out
    Texts addresses;  // its name, strasse, plz and ort, trimmed, apart by kSeparator
    std::vector<std::pair<std::uint32_t, std::string>> oldCalls;  // a station, its old callsign

    void take(const char* record, std::uint32_t station, Parted& byCall, Parted& byAddress) {
        const char* const end = record + dbxfile::kRecordSize;
        const std::string_view call = trimmed(dbxfile::callsignOf(record));
        calls.extend(call);
        calls.close();
        FoldedHash callHash;
        callHash.add(call, end);
        byCall.add(Hashed(callHash.value(), station));
        const std::string_view old = trimmed(fieldText(record, kOldcallField));
        if (!old.empty() && !foldedEqual(old, call)) oldCalls.emplace_back(station, std::string(old));
        const std::string_view name = trimmed(fieldText(record, kNameField));
        FoldedHash addressHash;
        addressHash.add(name, end);
        addresses.extend(name);
        bool address = false;
        for (int f : kAddressFields) {
            const std::string_view part = trimmed(fieldText(record, f));
            address = address || !part.empty();
            addressHash.add(part, end);  // the parts' lengths keep their bounds apart, as kSeparator does
            addresses.extend({&kSeparator, 1});
            addresses.extend(part);
        }
        addresses.close();
        if (!name.empty() && address) byAddress.add(Hashed(addressHash.value(), station));
    }
    // The stations of `count` records, the first of them `first`; their texts go to the stores.
    void takeAll(const char* records, std::size_t count, std::uint32_t first, Store& callStore, Store& addressStore,
                 Parted& byCall, Parted& byAddress) {
        calls.begin(callStore, count * kCallMost);
        addresses.begin(addressStore, count * kAddressMost);
        for (std::size_t i = 0; i < count; ++i)
            take(records + i * dbxfile::kRecordSize, first + static_cast<std::uint32_t>(i), byCall, byAddress);
        calls.finish(callStore);
        addresses.finish(addressStore);
    }
};

struct Directory {
    std::vector<Taken> blocks;  // in file order, each but the last of kBlockRecords stations
    std::array<Parted, kLanes> byCallParts, byAddressParts;
    std::array<Store, kLanes> callStores, addressStores;

    std::string_view call(std::uint32_t station) const {
        return blocks[station / kBlockRecords].calls.at(station % kBlockRecords);
    }
    std::string_view address(std::uint32_t station) const {
        return blocks[station / kBlockRecords].addresses.at(station % kBlockRecords);
    }
};

struct Group {
    std::vector<std::uint32_t> stations;  // in file order
    std::string why;                      // Windows-1252
};

void sortByFirstStation(std::vector<Group>& groups) {
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return a.stations.front() < b.stations.front(); });
}

// The groups whose hashes lie in one part.
struct PartGroups {
    std::vector<Group> byCall, byAddress;
    std::vector<std::pair<std::uint32_t, Group>> byOldCall;  // with the station whose old callsign it is
};

// The stations whose old callsigns are others', each with the stations of that callsign: the old
// callsigns' sorted hashes looked for among a part's sorted callsigns' in one walk of both.
void findOldCalls(const Directory& d, const std::vector<Hashed>& calls, const std::vector<Hashed>& olds,
                  const std::vector<std::pair<std::uint32_t, std::string>>& oldCalls, PartGroups& found) {
    std::size_t call = 0;
    std::vector<std::uint32_t> stations;
    for (const Hashed& old : olds) {
        while (call < calls.size() && calls[call].hash() < old.hash()) ++call;
        const auto& [station, oldCall] = oldCalls[old.station()];
        stations.clear();
        for (std::size_t k = call; k < calls.size() && calls[k].hash() == old.hash(); ++k)
            if (foldedEqual(d.call(calls[k].station()), oldCall)) stations.push_back(calls[k].station());
        if (stations.empty()) continue;
        Group g{stations, std::string(d.call(station)) + "'s old callsign is " + std::string(d.call(stations.front()))};
        g.stations.insert(std::upper_bound(g.stations.begin(), g.stations.end(), station), station);
        found.byOldCall.emplace_back(station, std::move(g));
    }
}

void findInPart(const Directory& d, std::size_t part, const std::vector<Hashed>& olds,
                const std::vector<std::pair<std::uint32_t, std::string>>& oldCalls, PartGroups& found) {
    const std::vector<Hashed> calls = sortedPart(d.byCallParts, part);
    eachTextOfMany(calls, [&](std::uint32_t s) { return d.call(s); }, [&](const std::vector<std::uint32_t>& stations) {
        found.byCall.push_back({stations, "one callsign stored more than once"});
    });
    findOldCalls(d, calls, olds, oldCalls, found);
    const std::vector<Hashed> addresses = sortedPart(d.byAddressParts, part);
    eachTextOfMany(addresses, [&](std::uint32_t s) { return d.address(s); }, [&](const std::vector<std::uint32_t>& stations) {
        const std::string_view first = d.call(stations.front());
        const bool differentCalls = std::any_of(stations.begin(), stations.end(), [&](std::uint32_t other) {
            return !foldedEqual(d.call(other), first);
        });
        if (differentCalls) found.byAddress.push_back({stations, "one name and address under different callsigns"});
    });
}

// The groups in the order they are shown: stations stored more than once by their first station,
// old callsigns by the station that has them, addresses by their first station. The parts are
// looked at on three threads.
std::vector<Group> findGroups(const Directory& d) {
    std::vector<std::pair<std::uint32_t, std::string>> oldCalls;  // in file order
    for (const Taken& t : d.blocks) oldCalls.insert(oldCalls.end(), t.oldCalls.begin(), t.oldCalls.end());
    std::array<std::vector<Hashed>, kParts> olds;
    for (std::uint32_t i = 0; i < oldCalls.size(); ++i) {
        const Hashed old(foldedHash(oldCalls[i].second), i);
        olds[old.bits >> (64 - kPartBits)].push_back(old);
    }
    std::array<PartGroups, kParts> found;
    shareOut(kParts, [&](std::size_t part) {
        std::sort(olds[part].begin(), olds[part].end());
        findInPart(d, part, olds[part], oldCalls, found[part]);
    });
    std::vector<Group> byCall, byAddress, groups;
    std::vector<std::pair<std::uint32_t, Group>> byOldCall;
    for (PartGroups& part : found) {
        std::move(part.byCall.begin(), part.byCall.end(), std::back_inserter(byCall));
        std::move(part.byAddress.begin(), part.byAddress.end(), std::back_inserter(byAddress));
        std::move(part.byOldCall.begin(), part.byOldCall.end(), std::back_inserter(byOldCall));
    }
    sortByFirstStation(byCall);
    sortByFirstStation(byAddress);
    std::sort(byOldCall.begin(), byOldCall.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    groups = std::move(byCall);
    for (auto& [station, g] : byOldCall) groups.push_back(std::move(g));
    std::move(byAddress.begin(), byAddress.end(), std::back_inserter(groups));
    return groups;
}

// A station's line: its callsign, record and name and address as stored, apart by commas.
void appendStation(std::string& out, const Directory& d, std::uint32_t station) {
    out += "  ";
    const std::size_t start = out.size();
    appendDisplayText(out, d.call(station));
    out.append(std::max<std::size_t>(1, 12 - std::min<std::size_t>(12, out.size() - start)), ' ');
    out += "record " + std::to_string(station + 1);
    std::string details;
    for (char c : d.address(station)) {
        if (c != kSeparator) details += c;
        else if (!details.empty() && details.back() != ' ') details += ", ";
    }
    while (details.ends_with(", ")) details.resize(details.size() - 2);
    if (!details.empty()) {
        out += "  ";
        appendDisplayText(out, details);
    }
    out += '\n';
}

}  // namespace

int findDuplicates(Console& console) {
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    Directory directory;
    std::array<Taken, kLanes> taken;
    // Without a size the lists grow as they fill.
    if (const dbxfile::StationFileSize size = dbxfile::stationFileSize(dbxfile::kDatabase); size.status == Status::Done) {
        const auto records = static_cast<std::size_t>(size.wholeRecords());
        directory.blocks.reserve(records / kBlockRecords + 1);
        for (unsigned lane = 0; lane < kLanes; ++lane) {
            directory.byCallParts[lane].reserve(records);
            directory.byAddressParts[lane].reserve(records);
        }
    }
    if (const Status read = walkInLanes(
                                dbxfile::kDatabase, kBlockRecords, kLanes,
                                [&](unsigned lane, std::size_t block, const char* records, std::size_t n) {
                                    taken[lane] = Taken();
                                    taken[lane].takeAll(records, n, static_cast<std::uint32_t>(block * kBlockRecords),
                                                        directory.callStores[lane], directory.addressStores[lane],
                                                        directory.byCallParts[lane], directory.byAddressParts[lane]);
                                },
                                [&](unsigned lane, std::size_t, const char*, std::size_t n) {
                                    if (n > 0) directory.blocks.push_back(std::move(taken[lane]));
                                })
                                .status;
        read != Status::Done)
        return notRead(console, read);
    lock.reset();
    const std::vector<Group> groups = findGroups(directory);
    Output out(console.out);
    for (const Group& g : groups) {
        if (&g != &groups.front()) out << "\n";
        appendDisplayText(out.buffer(), g.why);
        out << ":\n";
        for (std::uint32_t station : g.stations) appendStation(out.buffer(), directory, station);
        out.maybeFlush();
    }
    if (groups.empty()) out << "no duplicates found\n";
    return groups.empty() ? kSuccess : kNoResult;
}

// --- the command line ---

void describeDuplicates(CLI::App&, DuplicatesArguments&) {}

int runDuplicates(Console& console, DuplicatesArguments&) { return findDuplicates(console); }

}  // namespace dbxtool
