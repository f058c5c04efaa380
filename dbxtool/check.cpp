// The check of a station file: what can go wrong in one, found in a single walk.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/codepage.h"
#include "dbxtool/commands.h"
#include "dbxtool/fields.h"
#include "dbxtool/internal.h"

namespace dbxtool {

namespace {

using dbxfile::FolderLock;
using dbxfile::kRecordSize;
using dbxfile::Status;

constexpr std::size_t kSearchBarLength = 10;  // what the search bar takes
constexpr std::size_t kShownPerKind = 100;

// Records are counted from 1 for people; the offset says exactly where one lies.
std::string recordLabel(std::int32_t offset) {
    // Offsets are multiples of the record size, so the offset of two whole records gives record 3.
    return "record " + std::to_string(offset / static_cast<std::int32_t>(kRecordSize) + 1) + " (offset " +
           std::to_string(offset) + ")";
}

// Bytes that are no text: controls, and the five Windows-1252 leaves undefined.
bool isNoText(unsigned char b) {
    return b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// The problems of one kind, the first hundred kept unless all are wanted.
class Findings {
public:
    // Keeps the title's pointer only, so the text must outlive the object; string literals do.
    Findings(const char* title, bool all) : title_(title), all_(all) {}
    void add(std::string line) {
        // Counted even when the line is dropped: of 130 problems 100 lines are kept, and print()
        // works out "30 more" from the difference.
        ++count_;
        if (all_ || lines_.size() < kShownPerKind) lines_.push_back(std::move(line));
    }
    std::size_t count() const { return count_; }
    void print(Output& out) const {
        if (count_ == 0) return;
        out << title_ << ":\n";
        for (const std::string& line : lines_) out << "  " << line << "\n";
        if (count_ > lines_.size()) out << "  ... and " << std::to_string(count_ - lines_.size()) << " more (--all shows them)\n";
    }

private:
    const char* title_;
    bool all_;
    std::size_t count_ = 0;
    std::vector<std::string> lines_;
};

// The callsigns of all records, for finding those stored more than once.
class Callsigns {
public:
    // The callsigns lie end to end in one string, with only their ends noted: "AB1" and "CD23"
    // give "AB1CD23" with ends 3 and 7, so at(1) takes 4 characters from position 3. Records must
    // be added in file order without gaps, since the index stands for the record's place in the
    // file.
    void add(std::string_view call) {
        const auto index = static_cast<std::uint32_t>(ends_.size());
        text_ += call;
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
        hashes_.emplace_back(std::hash<std::string_view>{}(call), index);
    }
    std::string_view at(std::uint32_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(start, ends_[i] - start);
    }
    // Each callsign stored more than once, with its record indexes in file order; groups come
    // in the order of their first record.
    std::vector<std::vector<std::uint32_t>> repeated() {
        // Pairs sort by hash, then by index, which puts equal hashes side by side and keeps each
        // run in file order. Only hashes_ is reordered; at() relies on text_ and ends_, which stay
        // as they were.
        std::sort(hashes_.begin(), hashes_.end());
        std::vector<std::vector<std::uint32_t>> groups;
        for (std::size_t i = 0; i < hashes_.size();) {
            std::size_t end = i + 1;
            while (end < hashes_.size() && hashes_[end].first == hashes_[i].first) ++end;
            // Equal callsigns have equal hashes, so a run of one cannot hold a repeat. A longer
            // run may still mix different callsigns, which collect() sorts out by their text.
            if (end - i > 1) collect(i, end, groups);
            i = end;
        }
        // Vectors compare by their first element first, and a record belongs to one group at most,
        // so the first indexes decide the order.
        std::sort(groups.begin(), groups.end());
        return groups;
    }

private:
    // Records whose hashes agree, split by their actual callsign.
    void collect(std::size_t from, std::size_t to, std::vector<std::vector<std::uint32_t>>& groups) const {
        std::vector<std::uint32_t> rest;
        for (std::size_t i = from; i < to; ++i) rest.push_back(hashes_[i].second);  // in file order
        // Each round takes out at least the front record, so the loop ends. Were X, Y, X to share
        // a hash, the first round would store records 0 and 2 as a group and leave record 1, which
        // alone is no repeat.
        while (rest.size() > 1) {
            std::vector<std::uint32_t> same, other;
            for (std::uint32_t r : rest) (at(r) == at(rest.front()) ? same : other).push_back(r);
            if (same.size() > 1) groups.push_back(std::move(same));
            rest = std::move(other);
        }
    }
    std::string text_;
    std::vector<std::uint32_t> ends_;
    std::vector<std::pair<std::size_t, std::uint32_t>> hashes_;
};

void checkCallsign(const char* record, std::int32_t offset, Findings& unterminated, Findings& unfindable) {
    const std::string_view call = dbxfile::callsignOf(record);
    // A callsign that fills its field leaves no room for the terminator, and callsignOf() may then
    // return text that reaches beyond it. The message shows both the part inside the field and the
    // whole.
    if (call.size() >= dbxfile::kCall.capacity)
        unterminated.add(recordLabel(offset) + ": " + inQuotes(call.substr(0, dbxfile::kCall.capacity)) +
                         " runs on into the next field, as " + inQuotes(call));
    std::vector<const char*> why;
    // A letter counts as lower case when ansiToUpper() changes it, so the test follows the code
    // page and is not tied to a to z.
    if (std::any_of(call.begin(), call.end(), [](char c) { return win16::ansiToUpper(c) != c; }))
        why.push_back("lower-case letters");
    if (call.find(' ') != std::string_view::npos) why.push_back("blanks");
    if (call.size() > kSearchBarLength) why.push_back("more than 10 characters");
    if (why.empty()) return;
    std::string line = recordLabel(offset) + ": " + inQuotes(call) + " has ";
    // Three reasons are joined as "lower-case letters, blanks and more than 10 characters", two
    // with "and" alone.
    for (std::size_t i = 0; i < why.size(); ++i) line += (i == 0 ? "" : i + 1 == why.size() ? " and " : ", ") + std::string(why[i]);
    unfindable.add(line);
}

void checkText(const char* record, std::int32_t offset, Findings& noText) {
    for (int f = 0; f < kFieldCount; ++f) {
        const std::string_view text = fieldText(record, f);
        // Only the first bad byte of a field is reported, so a field adds one finding at most,
        // while a record may add one for each of its fields.
        const auto bad = std::find_if(text.begin(), text.end(), [](char c) { return isNoText(static_cast<unsigned char>(c)); });
        if (bad == text.end()) continue;
        char detail[64];
        // Without the cast a byte such as 0x81 would be negative where char is signed and print as
        // FFFFFF81. The position is counted from 1.
        std::snprintf(detail, sizeof detail, "byte 0x%02X at character %zu", static_cast<unsigned char>(*bad),
                      static_cast<std::size_t>(bad - text.begin()) + 1);
        noText.add(recordLabel(offset) + ", " + kFieldNames[f] + ": " + detail);
    }
}

}  // namespace

int checkFile(Console& console, const CheckOptions& options) {
    Findings fragment("a fragment at the end", true);
    Findings repeated("stations stored more than once (only the first is ever found)", options.all);
    Findings unterminated("callsigns without a terminator", options.all);
    Findings unfindable("callsigns the search bar can never find", options.all);
    Findings noText("bytes that are not Windows-1252 text", options.all);
    Callsigns calls;
    dbxfile::Walk walk;
    {
        // Held for the walk alone and let go at the end of this block: grouping and printing work
        // on copies, so slow output keeps no other program waiting.
        std::optional<FolderLock> lock;
        if (!lockFolder(console, FolderLock::Shared, lock)) return kLocked;
        const Status status = dbxfile::walkRecords(options.file.c_str(), &walk, [&](const char* record, std::int32_t offset) {
            calls.add(dbxfile::callsignOf(record));
            checkCallsign(record, offset, unterminated, unfindable);
            checkText(record, offset, noText);
            // True asks for the next record. The walk may not stop early, since a callsign can be
            // repeated anywhere up to the last record.
            return true;
        });
        if (status == Status::NoFile) return noDirectory(console, options.file.c_str());
    }
    // Bytes that belong to complete records: with three records and 20 bytes more, this is the
    // size of three records, which is also the offset where the fragment begins.
    const std::int32_t whole = walk.length - walk.fragmentLength;
    if (walk.fragmentLength > 0)
        fragment.add(std::to_string(walk.fragmentLength) + " bytes at offset " + std::to_string(whole) +
                     ", part of a record never written whole; the next station saved is written over it");
    for (const auto& group : calls.repeated()) {
        std::string line = inQuotes(calls.at(group.front())) + " in records";
        // Indexes count from 0, labels from 1: the group 0, 4 is shown as "in records 1, 5".
        for (std::size_t i = 0; i < group.size(); ++i) line += (i == 0 ? " " : ", ") + std::to_string(group[i] + 1);
        repeated.add(line);
    }
    Output out(console.out);
    const std::int32_t stations = whole / static_cast<std::int32_t>(kRecordSize);
    out << options.file << ": " << std::to_string(stations) << (stations == 1 ? " station" : " stations") << "\n";
    std::size_t problems = 0;
    // Findings are added up, not stations: a callsign stored three times is one problem, and a
    // station with two bad fields counts as two.
    for (const Findings* f : {&fragment, &repeated, &unterminated, &unfindable, &noText}) {
        f->print(out);
        problems += f->count();
    }
    out << (problems == 0 ? std::string("no problems found\n") : std::to_string(problems) + " problems found\n");
    return problems == 0 ? kSuccess : kNoResult;
}

}  // namespace dbxtool
