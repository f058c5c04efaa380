// The duplicates command: stations that are likely one station twice, found in one walk of the
// directory and hash tables over its texts, so that a million stations cost a few walks.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "codepage/codepage.h"
#include "dbxtool/commands.h"
#include "dbxtool/fields.h"
#include "dbxtool/internal.h"
#include "dbxtool/text.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::Status;

constexpr int kOldcallField = 1;
constexpr int kNameField = 2;
constexpr int kAddressFields[] = {4, 5, 6};  // strasse, plz, ort
constexpr char kSeparator = '\0';            // no field holds it: it ends a field's text

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Many short texts in one buffer, one a station.
class Texts {
public:
    void add(std::string_view text) {
        bytes_ += text;
        ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    }
    std::string_view at(std::size_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(start, ends_[i] - start);
    }
    std::size_t size() const { return ends_.size(); }

private:
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
};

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

std::uint64_t foldedHash(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : text) h = (h ^ static_cast<unsigned char>(kCapitals(c))) * 0x100000001B3ull;
    return h ^ (h >> 29);
}
bool foldedEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return kCapitals(x) == kCapitals(y); });
}

constexpr std::uint32_t kNone = UINT32_MAX;

// The stations of each text, letters in either case alike, chained in file order from the
// first of them: an open table of first stations and a link from each station to the next, so
// that a million texts cost no list of their own, nor an allocation each.
class Chains {
public:
    Chains(const Texts& texts, const std::vector<bool>* kept)
        : texts_(texts), next_(texts.size(), kNone), last_(texts.size(), kNone) {
        std::size_t size = 16;
        while (size < 2 * texts.size()) size *= 2;
        slots_.assign(size, 0);
        for (std::uint32_t i = 0; i < texts.size(); ++i) {
            if (kept && !(*kept)[i]) continue;
            const std::string_view text = texts.at(i);
            const std::uint64_t hash = foldedHash(text);
            std::uint64_t& slot = slots_[slotOf(text, hash)];
            if (slot == 0) {
                slot = (hash >> 32) << 32 | (i + 1);
                last_[i] = i;
            } else {
                next_[std::exchange(last_[firstIn(slot)], i)] = i;
            }
        }
    }
    // The first station with this text, or kNone.
    std::uint32_t firstOf(std::string_view text) const {
        const std::uint64_t slot = slots_[slotOf(text, foldedHash(text))];
        return slot == 0 ? kNone : firstIn(slot);
    }
    // Whether the station is the first of a text held by more than one.
    bool headsMany(std::uint32_t station) const { return last_[station] != kNone && last_[station] != station; }
    std::vector<std::uint32_t> chainFrom(std::uint32_t first) const {
        std::vector<std::uint32_t> stations;
        for (std::uint32_t s = first; s != kNone; s = next_[s]) stations.push_back(s);
        return stations;
    }
    std::size_t size() const { return next_.size(); }

private:
    static std::uint32_t firstIn(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }
    // Where the text's first station is, or the empty slot where it would go. A slot holds the
    // hash's top half and the first station + 1.
    std::size_t slotOf(std::string_view text, std::uint64_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0 || (slot >> 32 == hash >> 32 && foldedEqual(texts_.at(firstIn(slot)), text))) return at;
        }
    }

    const Texts& texts_;
    std::vector<std::uint64_t> slots_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> last_;  // of a first station: the last with its text so far
};

struct Directory {
    Texts calls;                   // each station's callsign, blanks around it left out
    Texts addresses;               // its name, strasse, plz and ort, trimmed, apart by kSeparator
    std::vector<bool> hasAddress;  // a name and at least part of an address
    std::vector<std::pair<std::uint32_t, std::string>> oldCalls;  // a station, its old callsign

    void take(const char* record) {
        const auto station = static_cast<std::uint32_t>(calls.size());
        calls.add(trimmed(dbxfile::callsignOf(record)));
        const std::string_view old = trimmed(fieldText(record, kOldcallField));
        if (!old.empty() && !foldedEqual(old, calls.at(station))) oldCalls.emplace_back(station, std::string(old));
        const std::string_view name = trimmed(fieldText(record, kNameField));
        key_.assign(name);
        bool address = false;
        for (int f : kAddressFields) {
            const std::string_view part = trimmed(fieldText(record, f));
            address = address || !part.empty();
            key_ += kSeparator;
            key_ += part;
        }
        addresses.add(key_);
        hasAddress.push_back(!name.empty() && address);
    }

private:
    std::string key_;  // kept, so that its buffer is
};

struct Group {
    std::vector<std::uint32_t> stations;  // in file order
    std::string why;                      // Windows-1252
};

std::vector<Group> findGroups(const Directory& d) {
    std::vector<Group> groups;
    const Chains byCall(d.calls, nullptr);
    for (std::uint32_t s = 0; s < byCall.size(); ++s)
        if (byCall.headsMany(s)) groups.push_back({byCall.chainFrom(s), "one callsign stored more than once"});
    for (const auto& [station, old] : d.oldCalls) {
        const std::uint32_t first = byCall.firstOf(old);
        if (first == kNone) continue;
        Group g{byCall.chainFrom(first), std::string(d.calls.at(station)) + "'s old callsign is " +
                                             std::string(d.calls.at(first))};
        g.stations.insert(std::upper_bound(g.stations.begin(), g.stations.end(), station), station);
        groups.push_back(std::move(g));
    }
    const Chains byAddress(d.addresses, &d.hasAddress);
    for (std::uint32_t s = 0; s < byAddress.size(); ++s) {
        if (!byAddress.headsMany(s)) continue;
        std::vector<std::uint32_t> stations = byAddress.chainFrom(s);
        const bool differentCalls = std::any_of(stations.begin(), stations.end(), [&](std::uint32_t other) {
            return !foldedEqual(d.calls.at(other), d.calls.at(s));
        });
        if (differentCalls) groups.push_back({std::move(stations), "one name and address under different callsigns"});
    }
    return groups;
}

// A station's line: its callsign, record and name and address as stored, apart by commas.
void appendStation(std::string& out, const Directory& d, std::uint32_t station) {
    out += "  ";
    const std::size_t start = out.size();
    appendDisplayText(out, d.calls.at(station));
    out.append(std::max<std::size_t>(1, 12 - std::min<std::size_t>(12, out.size() - start)), ' ');
    out += "record " + std::to_string(station + 1);
    std::string details;
    for (char c : d.addresses.at(station)) {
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
    if (const Status read = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
            directory.take(record);
            return true;
        }).status;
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

}  // namespace dbxtool
