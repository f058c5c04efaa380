// The duplicates command: stations that are likely one station twice, found in one walk of the
// directory and hash tables over its texts, so that a million stations cost a few walks.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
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

// Texts compared as the search bar compares callsigns: letters in either case alike.
struct FoldedHash {
    std::size_t operator()(std::string_view text) const {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (char c : text) h = (h ^ static_cast<unsigned char>(codepage::ansiToUpper(c))) * 0x100000001B3ull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};
struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return codepage::ansiToUpper(x) == codepage::ansiToUpper(y);
               });
    }
};
constexpr std::uint32_t kNone = UINT32_MAX;

// The stations of each text, folded, chained in file order from the first of them: a table of
// first stations and a link from each station to the next, no list of its own for any text.
class Chains {
public:
    Chains(const Texts& texts, const std::vector<bool>* kept) : next_(texts.size(), kNone), last_(texts.size(), kNone) {
        firsts_.reserve(texts.size());
        for (std::uint32_t i = 0; i < texts.size(); ++i) {
            if (kept && !(*kept)[i]) continue;
            const auto [at, isFirst] = firsts_.try_emplace(texts.at(i), i);
            if (isFirst) last_[i] = i;
            else next_[std::exchange(last_[at->second], i)] = i;
        }
    }
    // The first station with this text, or kNone.
    std::uint32_t firstOf(std::string_view text) const {
        const auto found = firsts_.find(text);
        return found == firsts_.end() ? kNone : found->second;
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
    std::unordered_map<std::string_view, std::uint32_t, FoldedHash, FoldedEqual> firsts_;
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
        if (!old.empty() && !FoldedEqual{}(old, calls.at(station))) oldCalls.emplace_back(station, std::string(old));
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
            return !FoldedEqual{}(d.calls.at(other), d.calls.at(s));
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
