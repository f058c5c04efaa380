#include "support/generate.h"

#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace generate {

std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes.substr(0, 60)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += c >= 0x20 && c < 0x7f && c != '\\' ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    if (bytes.size() > 60) out += "...(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

namespace {

constexpr std::size_t kRecord = 438;

struct Field {
    std::size_t offset, capacity;
};
constexpr Field kFields[13] = {{0, 12},   {12, 35},  {47, 33},  {80, 11},  {91, 65},  {156, 7},  {163, 41},
                               {204, 5},  {209, 9},  {218, 25}, {243, 65}, {308, 65}, {373, 65}};

// Few enough that most records share a callsign with another; twins that differ only in case
// or a blank; an empty one; an 11-character one and a 12-character one that starts with it;
// two that run on past their field, alike in their first 33 bytes.
constexpr std::string_view kCalls[] = {
    "DL1A", "DL1B", "DL1C", "DL1D", "dl1a", "Dl1B", "DL1A ", " DL1A", "DL1AB", "",
    "DL1ABCDEFGH", "DL1ABCDEFGHI",
    "DL1A-RUNS-ON-THROUGH-THE-OLD-CALL", "DL1A-RUNS-ON-THROUGH-THE-OLD-CALL-AND-THE-NAME",
};
constexpr std::string_view kNewCalls[] = {"DK0NEW", "dk0new", "DK0NEW "};
// Names with letters whose case Windows-1252 knows, so that the list's sorting is put to work.
constexpr std::string_view kNames[] = {"M\xfcller", "M\xdcLLER", "m\xfcller", "Anna", "anna", "\xc9mile",
                                       "", "Zacharias-Maximilian von Oberh\xe4user"};

class Random {
public:
    explicit Random(std::uint32_t seed) : gen_(seed) {}
    std::uint32_t below(std::uint32_t n) { return n ? gen_() % n : 0; }
    bool chance(int percent) { return below(100) < static_cast<std::uint32_t>(percent); }
    char byte() { return static_cast<char>(below(256)); }
    char nonzero() { return static_cast<char>(1 + below(255)); }
    int between(int low, int high) { return low + static_cast<int>(below(static_cast<std::uint32_t>(high - low + 1))); }
    std::int32_t any() { return static_cast<std::int32_t>(gen_()); }
    template <class T, std::size_t N>
    const T& pick(const T (&from)[N]) { return from[below(N)]; }
    const std::string& pick(const std::vector<std::string>& from) {
        return from[below(static_cast<std::uint32_t>(from.size()))];
    }

private:
    std::mt19937 gen_;
};

std::string nonzeroBytes(Random& r, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = r.nonzero();
    return s;
}

// A callsign: mostly from the small set, now and then random bytes, 12 or more bytes without a
// terminator, a record without any zero byte (438 bytes, which makeRecord copies whole) or one
// whose only zero is its last byte.
std::string pickCall(Random& r) {
    int roll = static_cast<int>(r.below(100));
    if (roll < 80) return std::string(r.pick(kCalls));
    if (roll < 86) return nonzeroBytes(r, 1 + r.below(11));
    if (roll < 93) return "DL1A" + nonzeroBytes(r, 8 + r.below(80));
    if (roll < 95) return std::string(kRecord - r.below(2), 'A');
    return "DL1A" + nonzeroBytes(r, kRecord - 4);
}

// Random bytes everywhere, then some fields written with their terminator (the rest stay
// random and may run on), then the callsign with its terminator if it is shorter than 438.
std::string makeRecord(Random& r, std::string_view call) {
    std::string record(kRecord, '\0');
    for (auto& c : record) c = r.chance(40) ? '\0' : r.byte();
    for (int n = 1; n < 13; ++n) {
        if (!r.chance(75)) continue;
        std::string text = n == 2 && r.chance(60) ? std::string(r.pick(kNames)) : nonzeroBytes(r, r.below(8));
        text.resize(std::min(text.size(), kFields[n].capacity - 1));
        record.replace(kFields[n].offset, text.size(), text);
        record[kFields[n].offset + text.size()] = '\0';
    }
    record.replace(0, call.size(), call);
    if (call.size() < kRecord) record[call.size()] = '\0';
    return record;
}

std::string callsignOf(const std::string& record) { return record.substr(0, record.find('\0')); }

// The first bytes of some record: a fragment's callsign may well equal a stored one.
std::string fragment(Random& r, std::string_view call) {
    return makeRecord(r, call).substr(0, 1 + r.below(kRecord - 1));
}

// Now and then a run of one callsign, so that records without a terminator also lie side by
// side with others that start like them.
std::vector<std::string> makeRecords(Random& r, int count) {
    std::vector<std::string> records;
    std::string call;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || !r.chance(20)) call = pickCall(r);
        records.push_back(makeRecord(r, call));
    }
    return records;
}

std::string join(const std::vector<std::string>& records) {
    std::string all;
    for (const auto& rec : records) all += rec;
    return all;
}

std::string updateFile(Random& r, const std::vector<std::string>& stored, int count) {
    std::string newCall(r.pick(kNewCalls));
    std::string all;
    for (int i = 0; i < count; ++i) {
        int roll = static_cast<int>(r.below(100));
        std::string call = roll < 35                     ? newCall
                           : roll < 70 && !stored.empty() ? callsignOf(r.pick(stored))
                                                          : pickCall(r);
        all += makeRecord(r, call);
    }
    if (r.chance(30)) all += fragment(r, r.chance(50) ? newCall : pickCall(r));
    return all;
}

std::string makeSuchtext(Random& r, const std::vector<std::string>& stored) {
    std::string text;
    int roll = static_cast<int>(r.below(100));
    if (roll < 55) text = r.pick(kCalls);
    else if (roll < 80 && !stored.empty()) text = callsignOf(r.pick(stored));
    else if (roll < 90) text = nonzeroBytes(r, r.below(12));
    return text.substr(0, 11);
}

std::string makeCalldbx(Random& r, const std::vector<std::string>& stored) {
    int roll = static_cast<int>(r.below(100));
    if (roll < 40 && !stored.empty()) return makeRecord(r, callsignOf(r.pick(stored)));
    if (roll < 90) return makeRecord(r, pickCall(r));
    return std::string(kRecord, '\0');
}

std::string describeFile(const char* name, const std::optional<std::string>& bytes) {
    if (!bytes) return std::string(name) + ": none\n";
    std::string out = std::string(name) + ": " + std::to_string(bytes->size() / kRecord) + " records [";
    for (std::size_t at = 0; at + kRecord <= bytes->size() && at < 40 * kRecord; at += kRecord)
        out += (at ? ", \"" : "\"") + printable(callsignOf(bytes->substr(at, kRecord))) + "\"";
    out += "]";
    if (std::size_t rest = bytes->size() % kRecord) out += " + fragment of " + std::to_string(rest);
    return out + "\n";
}

}  // namespace

Case makeCase(std::uint32_t seed, const Size& size) {
    Random r(seed);
    Case c;
    c.seed = seed;
    auto records = makeRecords(r, r.between(size.minRecords, size.maxRecords));
    if (!r.chance(8)) {
        c.database = join(records);
        if (r.chance(40)) *c.database += fragment(r, pickCall(r));
    }
    if (!r.chance(10)) c.update = updateFile(r, records, r.between(0, size.maxUpdates));
    if (r.chance(15)) c.staleTemp = nonzeroBytes(r, r.below(2 * kRecord));
    c.calldbx = makeCalldbx(r, records);
    c.suchtext = makeSuchtext(r, records);
    c.recseek = r.any();
    c.ende = static_cast<std::int16_t>(r.below(3));
    c.keys = {c.suchtext, callsignOf(c.calldbx)};
    if (!records.empty()) c.keys.push_back(callsignOf(r.pick(records)));
    return c;
}

std::vector<Case> standardCases() {
    std::vector<Case> cases;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) cases.push_back(makeCase(seed));
    // A few thousand records, over more than one read block; one directory of a round 2048.
    for (std::uint32_t seed = 1001; seed <= 1003; ++seed) cases.push_back(makeCase(seed, {1500, 4500, 120}));
    cases.push_back(makeCase(1004, {2048, 2048, 120}));
    // Their search text already goes through deleteDbx, which reopens the old file for every
    // record: one such pass a large directory is enough.
    for (auto large = cases.end() - 4; large != cases.end(); ++large) large->keys.erase(large->keys.begin());
    return cases;
}

std::string describe(const Case& c) {
    return "seed " + std::to_string(c.seed) + "\n" + describeFile("quintara.dbx", c.database) +
           describeFile("quintara.upd", c.update) + (c.staleTemp ? "temp.dbx left over\n" : "") +
           "calldbx's callsign \"" + printable(callsignOf(c.calldbx)) + "\"\n" +
           "suchtext \"" + printable(c.suchtext) + "\"";
}

}  // namespace generate
