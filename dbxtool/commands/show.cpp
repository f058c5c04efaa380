// The show command: for each callsign asked, the first station with exactly that callsign, or
// the closest stored callsigns; a few callsigns answered in one walk over the directory, many in
// one and the closest of those not found in a second.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <CLI/CLI.hpp>

#include "codepage/codepage.h"
#include "dbxfile/callhash.h"
#include "dbxtool/commands/show.h"
#include "dbxtool/shared/fields.h"
#include "dbxtool/shared/internal.h"
#include "dbxtool/shared/lanes.h"
#include "dbxtool/shared/text.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::kRecordSize;
using dbxfile::Status;

constexpr std::size_t kClosestAtMost = 10;
constexpr std::size_t kLongestLine = 255;          // bytes of a line of --from, its end aside
constexpr std::size_t kMostCallsigns = 100'000;    // asked at once
constexpr std::size_t kBadLinesShown = 20;
constexpr std::size_t kReadBlock = 64 << 10;
// So few callsigns asked are each compared with every record, their closest gathered as they go.
constexpr std::size_t kFewCallsigns = 16;
// The walk hands on a block's records in order: the callsign of one this far ahead is asked for
// from memory early. A prefetch never faults, past the block's end either.
constexpr std::size_t kPrefetchRecords = 8;
// A stored callsign's loose form is at most a record long; one character more is still one apart.
constexpr std::size_t kLongestLoose = kRecordSize + 1;

// The card's labels, each padded to twelve columns.
const std::array<std::string, kFieldCount> kPaddedLabels = [] {
    std::array<std::string, kFieldCount> labels;
    for (int f = 0; f < kFieldCount; ++f) {
        labels[f] = kFieldLabels[f];
        if (labels[f].size() < 12) labels[f].resize(12, ' ');
    }
    return labels;
}();

void printCard(Output& out, const char* record) {
    for (int f = 0; f < kFieldCount; ++f) {
        out << kPaddedLabels[f];
        appendDisplayText(out.buffer(), cardText(record, f));
        out << "\n";
    }
}

// A callsign as a person may mean it: capitals, no blanks, the slashed zero as a zero.
std::size_t looseFormInto(std::string_view call, char* loose) {
    std::size_t length = 0;
    for (char c : call) {
        if (c == ' ') continue;
        const auto b = static_cast<unsigned char>(c);
        loose[length++] = b == 0xD8 || b == 0xF8 ? '0' : codepage::ansiToUpper(c);
    }
    return length;
}

std::string looseForm(std::string_view call) {
    std::string loose(call.size(), '\0');
    loose.resize(looseFormInto(call, loose.data()));
    return loose;
}

// One character added, dropped or changed.
bool oneEditApart(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    if (a.size() == b.size()) return i < a.size() && a.substr(i + 1) == b.substr(i + 1);
    return a.substr(i) == b.substr(i + 1);
}

// Hashes of a text and of each text it gives with one character dropped, the text's own first.
// Two texts one character apart, or equal, share at least one of them: a substitution at i
// leaves both equal without i, an insertion leaves the longer equal to the shorter without one.
template <typename Take>
void editHashes(std::string_view text, Take take) {
    constexpr std::uint64_t kBase = 0x100000001B3ull;
    const std::size_t n = text.size();
    std::uint64_t prefix[kLongestLoose + 1], suffix[kLongestLoose + 1], power[kLongestLoose + 1];
    prefix[0] = 0;
    power[0] = 1;
    for (std::size_t i = 0; i < n; ++i) {
        prefix[i + 1] = prefix[i] * kBase + static_cast<unsigned char>(text[i]);
        power[i + 1] = power[i] * kBase;
    }
    suffix[n] = 0;
    for (std::size_t i = n; i-- > 0;) suffix[i] = suffix[i + 1] + static_cast<unsigned char>(text[i]) * power[n - 1 - i];
    take(prefix[n] + n);
    for (std::size_t i = 0; i < n; ++i) take(prefix[i] * power[n - 1 - i] + suffix[i + 1] + (n - 1));
}

// A set of hashes that answers "surely not" from a bit table small enough for the caches.
class HashFilter {
public:
    explicit HashFilter(std::size_t entries) {
        while ((std::size_t{1} << bits_) < 64 * entries && bits_ < 24) ++bits_;
        table_.assign((std::size_t{1} << bits_) / 64, 0);
    }
    void add(std::uint64_t h) { table_[slot(h) >> 6] |= std::uint64_t{1} << (slot(h) & 63); }
    bool mayHold(std::uint64_t h) const { return (table_[slot(h) >> 6] >> (slot(h) & 63)) & 1; }

private:
    std::size_t slot(std::uint64_t h) const { return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> (64 - bits_)); }
    unsigned bits_ = 12;
    std::vector<std::uint64_t> table_;
};

// Which stored callsigns may be equal but for case..., or one character apart, from any of the
// callsigns asked, told from the ends of their loose forms alone: two such texts, the asked one
// at least three characters long, share their first two characters, their last two, or their
// first and last one. A callsign asked that is shorter lets every stored one through.
class EndsFilter {
public:
    EndsFilter() {
        for (int b = 0; b < 256; ++b)
            fold_[b] = b == 0xD8 || b == 0xF8 ? '0' : static_cast<unsigned char>(codepage::ansiToUpper(static_cast<char>(b)));
    }
    void add(std::string_view loose) {
        const std::size_t n = loose.size();
        if (n < 3) {
            everything_ = true;
            return;
        }
        mark(first_, pair(loose[0], loose[1]));
        mark(last_, pair(loose[n - 2], loose[n - 1]));
        mark(ends_, pair(loose[0], loose[n - 1]));
    }
    bool mayBeClose(std::string_view stored) const {
        if (everything_) return true;
        unsigned char head[2], tail[2];
        std::size_t heads = 0, tails = 0;
        for (std::size_t i = 0; i < stored.size() && heads < 2; ++i)
            if (stored[i] != ' ') head[heads++] = fold_[static_cast<unsigned char>(stored[i])];
        for (std::size_t i = stored.size(); i-- > 0 && tails < 2;)
            if (stored[i] != ' ') tail[tails++] = fold_[static_cast<unsigned char>(stored[i])];
        if (tails < 2) return true;
        return marked(first_, pair(head[0], head[1])) || marked(last_, pair(tail[1], tail[0])) ||
               marked(ends_, pair(head[0], tail[0]));
    }

private:
    using Table = std::array<std::uint64_t, 1024>;  // a bit for each pair of bytes
    static unsigned pair(unsigned char a, unsigned char b) { return unsigned{a} << 8 | b; }
    static unsigned pair(char a, char b) { return pair(static_cast<unsigned char>(a), static_cast<unsigned char>(b)); }
    static void mark(Table& t, unsigned p) { t[p >> 6] |= std::uint64_t{1} << (p & 63); }
    static bool marked(const Table& t, unsigned p) { return (t[p >> 6] >> (p & 63)) & 1; }
    std::array<unsigned char, 256> fold_{};
    Table first_{}, last_{}, ends_{};
    bool everything_ = false;
};

// One callsign asked, tested against the first sixteen bytes of a record at once. It decides
// for a stored callsign of at most fifteen plain bytes (no blank, control or byte from 0x80 on),
// whose loose form is the callsign in capitals; any other is left to the general lookup.
class OneCallsign {
public:
    OneCallsign(std::string_view key, std::string_view loose) : keyLength_(key.size()), looseLength_(loose.size()) {
        for (std::size_t i = 0; i < lanes::kWidth; ++i) {
            key_[i] = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
            loose_[i] = i < loose.size() ? static_cast<unsigned char>(loose[i]) : 0;
            looseAfterOne_[i] = i >= 1 && i - 1 < loose.size() ? static_cast<unsigned char>(loose[i - 1]) : 0;
            looseFromSecond_[i] = i + 1 < loose.size() ? static_cast<unsigned char>(loose[i + 1]) : 0;
        }
    }

    // The stored callsign's length, when it is one this test decides.
    static std::optional<std::size_t> plainLength(lanes::Bytes head) {
        const std::uint32_t zeros = lanes::bitsOf(head == 0);
        if (zeros == 0) return std::nullopt;
        const auto length = static_cast<std::size_t>(__builtin_ctz(zeros));
        if (lanes::bitsOf(lanes::controlOrHigh(head) | (head == ' ')) & lowLanes(length)) return std::nullopt;
        return length;
    }

    bool isKey(lanes::Bytes head, std::size_t length) const {
        return length == keyLength_ && allOf(lanes::bitsOf(head == key_), length);
    }

    // Whether the loose forms are equal or one character apart.
    bool mayBeClose(lanes::Bytes head, std::size_t length) const {
        if (length + 1 < looseLength_ || length > looseLength_ + 1) return false;
        const lanes::Bytes capitals = head ^ (asBytes((head >= 'a') & (head <= 'z')) & 0x20);
        const std::uint32_t same = lanes::bitsOf(capitals == loose_) & lowLanes(length);
        const std::uint32_t differ = lowLanes(length) & ~same;
        if (length == looseLength_) return (differ & (differ - 1)) == 0;  // in one place at most
        // The first difference is where a character is added or dropped; the rest is shifted by one.
        const auto first = static_cast<std::size_t>(__builtin_ctz(differ | (1u << length)));
        if (length > looseLength_) return allOf(lanes::bitsOf(capitals == looseAfterOne_) | lowLanes(first + 1), length);
        return allOf(lanes::bitsOf(capitals == looseFromSecond_) | lowLanes(first), length);
    }

private:
    static lanes::Bytes asBytes(lanes::Mask m) {
        lanes::Bytes b;
        std::memcpy(&b, &m, lanes::kWidth);
        return b;
    }
    static std::uint32_t lowLanes(std::size_t n) { return (1u << n) - 1; }
    static bool allOf(std::uint32_t lanesSet, std::size_t n) { return (lanesSet & lowLanes(n)) == lowLanes(n); }
    std::size_t keyLength_, looseLength_;
    lanes::Bytes key_{}, loose_{}, looseAfterOne_{}, looseFromSecond_{};
};

// What is known of one callsign asked, however often it was asked.
struct Answer {
    std::string key;         // Windows-1252
    bool storable = true;    // every character has a Windows-1252 form: a station can have it
    std::string loose;
    bool found = false;      // a station has exactly this callsign
    std::vector<char> card;  // the first such station's record
    std::vector<std::string> same, near;  // stored callsigns equal but for case..., one apart
    std::size_t seenAt = SIZE_MAX;        // the record that last looked at it
    bool wantsExact() const { return storable && !found; }
    bool wantsClosest() const { return !found && same.size() < kClosestAtMost; }
};

// Every callsign asked, looked up in each stored record as the walk hands it on: the first
// station with exactly that callsign, and, while there is none, the closest stored callsigns
// (first those equal but for case, blanks and Ø, then those one character away; each in file
// order and once, at most ten).
class Lookups {
    // The callsign of an answer, by its place.
    struct KeyOf {
        const std::vector<Answer>* answers;
        std::string_view operator()(std::uint32_t id) const { return (*answers)[id].key; }
    };
    using AnswerTable = dbxfile::CallsignTable<KeyOf>;

public:
    // Without `gatherClosest`, only the stations with exactly the callsigns are looked for.
    Lookups(std::vector<Answer> answers, bool gatherClosest)
        : answers_(std::move(answers)), exact_(KeyOf{&answers_}, answers_.size()), exactFilter_(answers_.size()), closeFilter_(gatherClosest ? 8 * answers_.size() : 0),
          gatherClosest_(gatherClosest) {
        for (std::uint32_t id = 0; id < answers_.size(); ++id) {
            Answer& a = answers_[id];
            a.loose = looseForm(a.key);
            longestWanted_ = std::max(longestWanted_, a.loose.size());
            if (a.storable) {
                bool added = false;  // a callsign asked again keeps its first answer
                exact_.add(a.key, id, &added);
                exactFilter_.add(dbxfile::callsignHash(a.key));
                ++wantExact_;
            }
            if (!gatherClosest) continue;
            ++wantClosest_;
            if (a.loose.size() > kLongestLoose) continue;  // no stored callsign comes close
            ends_.add(a.loose);
            editHashes(a.loose, [&](std::uint64_t h) { close_.emplace_back(h, id); });
        }
        std::sort(close_.begin(), close_.end());
        close_.erase(std::unique(close_.begin(), close_.end()), close_.end());
        for (const auto& entry : close_) closeFilter_.add(entry.first);
        if (answers_.size() <= kFewCallsigns)
            for (const Answer& a : answers_) few_.emplace_back(a.key, a.loose);
    }

    // False once nothing more is wanted of the walk.
    bool visit(const char* record) {
        if (!few_.empty()) lookAtForFew(record);
        else lookAt(record);
        ++records_;
        return wantExact_ > 0 || wantClosest_ > 0;
    }

    std::vector<Answer> takeAnswers() { return std::move(answers_); }

private:
    void lookAt(const char* record) {
        __builtin_prefetch(record + kPrefetchRecords * kRecordSize);
        const std::string_view stored = callsignAt(record);
        if (wantExact_ > 0) {
            const std::uint64_t hash = dbxfile::callsignHash(stored);
            if (exactFilter_.mayHold(hash)) takeExact(record, exact_.find(stored, hash));
        }
        if (wantClosest_ > 0 && stored.size() <= longestWanted_ + 12 && ends_.mayBeClose(stored)) takeClose(stored);
    }

    // The stored callsign: most end within the record's first sixteen bytes.
    static std::string_view callsignAt(const char* record) {
        const std::uint32_t zeros = lanes::bitsOf(lanes::load(record) == 0);
        return zeros ? std::string_view(record, static_cast<std::size_t>(__builtin_ctz(zeros))) : dbxfile::callsignOf(record);
    }

    // A few callsigns asked: most records are told apart from each by their first sixteen bytes.
    void lookAtForFew(const char* record) {
        __builtin_prefetch(record + kPrefetchRecords * kRecordSize);
        const lanes::Bytes head = lanes::load(record);
        const std::optional<std::size_t> length = OneCallsign::plainLength(head);
        if (!length) return lookAt(record);
        const std::string_view stored(record, *length);
        char loose[lanes::kWidth];
        std::size_t looseLength = 0;  // worked out for the first that may be close
        for (std::size_t id = 0; id < few_.size(); ++id) {
            Answer& a = answers_[id];
            if (a.wantsExact() && few_[id].isKey(head, *length)) takeExact(record, exact_.find(stored));
            if (wantClosest_ > 0 && a.wantsClosest() && few_[id].mayBeClose(head, *length)) {
                if (looseLength == 0) looseLength = looseFormInto(stored, loose);
                consider(a, stored, std::string_view(loose, looseLength));
            }
        }
    }

    // The record's callsign's slot in exact_, nullptr when it was not asked.
    void takeExact(const char* record, const AnswerTable::Slot* slot) {
        if (!slot) return;
        Answer& a = answers_[slot->value];
        if (a.found) return;
        const bool wasWantingClosest = a.wantsClosest();
        a.found = true;
        a.card.assign(record, record + kRecordSize);
        a.same.clear();
        a.near.clear();
        --wantExact_;
        if (gatherClosest_ && wasWantingClosest) --wantClosest_;
    }

    void takeClose(std::string_view stored) {
        char loose[kRecordSize];
        const std::string_view looseStored(loose, looseFormInto(stored, loose));
        editHashes(looseStored, [&](std::uint64_t h) {
            if (!closeFilter_.mayHold(h)) return;
            auto at = std::lower_bound(close_.begin(), close_.end(), std::pair<std::uint64_t, std::uint32_t>(h, 0));
            for (; at != close_.end() && at->first == h; ++at) consider(answers_[at->second], stored, looseStored);
        });
    }

    void consider(Answer& a, std::string_view stored, std::string_view looseStored) {
        if (a.seenAt == records_ || !a.wantsClosest()) return;
        a.seenAt = records_;
        if (stored.size() > a.loose.size() + 12) return;  // blanks aside, far too long
        const bool isSame = looseStored == a.loose;
        if (!isSame && !oneEditApart(looseStored, a.loose)) return;
        std::vector<std::string>& list = isSame ? a.same : a.near;
        if (list.size() >= kClosestAtMost || std::find(list.begin(), list.end(), stored) != list.end()) return;
        list.emplace_back(stored);
        if (!a.wantsClosest()) --wantClosest_;
    }

    std::vector<Answer> answers_;
    AnswerTable exact_;  // each storable callsign asked, with its first answer
    HashFilter exactFilter_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> close_;  // edit hashes of the loose forms
    HashFilter closeFilter_;
    EndsFilter ends_;
    std::vector<OneCallsign> few_;  // when only a few callsigns are asked
    std::size_t longestWanted_ = 0;
    bool gatherClosest_;
    std::size_t wantExact_ = 0;    // storable callsigns without a station yet
    std::size_t wantClosest_ = 0;  // callsigns still gathering the closest
    std::size_t records_ = 0;
};

std::string missText(const Answer& a) {
    std::string text = "no station with the callsign " + inQuotes(a.key);
    std::vector<std::string> closest = a.same;
    closest.insert(closest.end(), a.near.begin(), a.near.end());
    if (closest.size() > kClosestAtMost) closest.resize(kClosestAtMost);
    if (!closest.empty()) {
        text += "; the closest stored:";
        for (const std::string& c : closest) text += "\n  " + displayText(c);
    }
    return text;
}

// The callsigns of a list, one a line, in UTF-8: lines empty or of blanks only are skipped, a
// line's end may be CR LF, and a byte order mark may begin the list. A line longer than
// kLongestLine, no UTF-8 or with a control character is refused, and with it the whole list.
class CallsignLines {
public:
    explicit CallsignLines(std::string name) : name_(std::move(name)) {}

    void take(std::string_view bytes) {
        for (char c : bytes) {
            if (c == '\n') {
                endLine();
                continue;
            }
            if (++lineBytes_ <= kLongestLine + 1) line_ += c;
        }
    }
    void end() {
        if (lineBytes_ > 0) endLine();
    }

    const std::vector<std::string>& calls() const { return calls_; }
    std::size_t badCount() const { return badCount_; }
    std::string refusal() const {
        std::string text = "nothing was looked up: " + name_ + " holds lines that are no callsign:";
        for (const std::string& p : bad_) text += "\n  " + p;
        if (badCount_ > bad_.size()) text += "\n  ... and " + std::to_string(badCount_ - bad_.size()) + " more";
        return text;
    }

private:
    void endLine() {
        ++lineNumber_;
        if (lineNumber_ == 1 && line_.starts_with("\xEF\xBB\xBF")) {
            line_.erase(0, 3);
            lineBytes_ -= 3;
        }
        if (!line_.empty() && line_.back() == '\r' && lineBytes_ <= kLongestLine + 1) {
            line_.pop_back();
            --lineBytes_;
        }
        const std::string label = "line " + std::to_string(lineNumber_) + ": ";
        if (lineBytes_ > kLongestLine) bad(label + "longer than " + std::to_string(kLongestLine) + " bytes; a line holds one callsign");
        else if (line_.find_first_not_of(" \t") == std::string::npos) {
            // nothing to look up
        } else if (const char* why = fault()) bad(label + why);
        else if (calls_.size() == kMostCallsigns)
            bad(label + "more than " + std::to_string(kMostCallsigns) + " callsigns; look them up in parts");
        else
            calls_.push_back(line_);
        line_.clear();
        lineBytes_ = 0;
    }

    const char* fault() const {
        std::string ansi;
        if (!codepage::utf8ToAnsi(line_, &ansi, '?')) return "no UTF-8 text";
        for (char c : line_)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "holds a control character or a tab; a line holds one callsign";
        return nullptr;
    }

    void bad(std::string text) {
        if (bad_.size() < kBadLinesShown) bad_.push_back(std::move(text));
        ++badCount_;
    }

    std::string name_;
    std::string line_;         // its first kLongestLine + 1 bytes
    std::size_t lineBytes_ = 0;
    std::size_t lineNumber_ = 0;
    std::vector<std::string> calls_;
    std::vector<std::string> bad_;
    std::size_t badCount_ = 0;
};

// Reads the callsigns of `from`: standard input for "-", else a plain file, opened without
// waiting for anything (a FIFO is refused: standard input takes one). None after saying why.
std::optional<std::vector<std::string>> readCallsigns(Console& console, const std::string& from) {
    namespace os = dbxfile::os;
    const bool standard = from == "-";
    const std::string name = standard ? "standard input" : from;
    os::File opened(standard ? os::kNoFile : os::openRegular(from.c_str(), os::Read));
    if (!standard && !opened) {
        if (errno == EINVAL)
            report(console, from + " is " + os::kindOf(from.c_str()) +
                                ", not a plain file; give it on standard input instead: --from - < " + from);
        else
            report(console, "cannot read " + from + ": " + std::strerror(errno));
        return std::nullopt;
    }
    const os::Handle fd = standard ? os::standardInput() : opened.get();
    CallsignLines lines(name);
    std::vector<char> block(kReadBlock);
    for (;;) {
        const os::Got got = os::readNext(fd, block.data(), block.size());
        if (!got.ok) {
            report(console, "cannot read " + name + ": " + std::strerror(errno));
            return std::nullopt;
        }
        if (got.bytes == 0) break;
        lines.take(std::string_view(block.data(), got.bytes));
    }
    lines.end();
    if (lines.badCount() > 0) {
        report(console, lines.refusal());
        return std::nullopt;
    }
    return lines.calls();
}

}  // namespace

int showStations(Console& console, const ShowOptions& options) {
    std::vector<std::string> asked = options.calls;
    if (!options.from.empty()) {
        const std::optional<std::vector<std::string>> listed = readCallsigns(console, options.from);
        if (!listed) return kFailure;
        asked.insert(asked.end(), listed->begin(), listed->end());
    }
    // Each callsign once, however often it is asked; `order` answers each time.
    std::vector<Answer> answers;
    std::vector<std::uint32_t> order;
    std::unordered_map<std::string, std::uint32_t> idOf;
    for (const std::string& call : asked) {
        Answer a;
        // A character Windows-1252 has not is in no stored callsign; its '?' only finds the closest.
        a.storable = argumentToAnsi(call, &a.key);
        const std::string identity = (a.storable ? "1" : "0") + a.key;
        const auto [it, isNew] = idOf.emplace(identity, static_cast<std::uint32_t>(answers.size()));
        if (isNew) answers.push_back(std::move(a));
        order.push_back(it->second);
    }
    // A few callsigns' closest are gathered in the same reading. For many, looking for each one's
    // closest in every record costs more than reading the directory again for those not found.
    const bool inOneReading = answers.size() <= kFewCallsigns;
    Lookups lookups(std::move(answers), inOneReading);
    std::optional<FolderLock> lock;
    if (const int locked = lockFolder(console, FolderLock::Shared, lock); locked != kSuccess) return locked;
    const auto walkWith = [](Lookups& l) {
        return dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) { return l.visit(record); });
    };
    if (const dbxfile::Walk walk = walkWith(lookups); walk.status != Status::Done) return notRead(console, walk.status);
    std::vector<Answer> answered = lookups.takeAnswers();
    if (!inOneReading) {
        std::vector<Answer> missed;
        std::vector<std::uint32_t> missedIds;
        for (std::uint32_t id = 0; id < answered.size(); ++id)
            if (!answered[id].found) {
                missed.push_back(answered[id]);
                missedIds.push_back(id);
            }
        if (!missed.empty()) {
            Lookups closest(std::move(missed), true);
            if (const dbxfile::Walk walk = walkWith(closest); walk.status != Status::Done) return notRead(console, walk.status);
            std::vector<Answer> gathered = closest.takeAnswers();
            for (std::size_t i = 0; i < missedIds.size(); ++i) answered[missedIds[i]] = std::move(gathered[i]);
        }
    }
    lock.reset();
    int status = kSuccess;
    Output out(console.out);
    for (const std::uint32_t id : order) {
        const Answer& a = answered[id];
        if (a.found && a.storable) {
            printCard(out, a.card.data());
            out.maybeFlush();
            continue;
        }
        out.flush();  // each answer where it belongs among the others when both streams meet
        status = report(console, missText(a), kNoResult);
    }
    return status;
}

// --- the command line ---

void describeShow(CLI::App& command, ShowOptions& a) {
    command.add_option("CALL", a.calls, "the callsigns, exactly as stored");
    command
        .add_option("--from", a.from,
                    "then the callsigns of this file, one a line, in UTF-8 (- reads standard input); "
                    "empty lines are skipped, and a line that is no callsign (longer than 255 bytes, "
                    "no UTF-8, a control character) refuses the whole list")
        ->option_text("FILE");
}

int runShow(Console& console, ShowOptions& a) {
    if (a.calls.empty() && a.from.empty())
        return report(console, "show needs a callsign, or --from FILE; see dbxtool show --help");
    return showStations(console, a);
}

}  // namespace dbxtool
