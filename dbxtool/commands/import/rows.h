// rows.h: what the import keeps of each row between its readings: the row keys (a row's
// callsign and where it begins), the table that finds a row by its callsign, the rows of each
// callsign in their order, and what a row does to the stored station it goes over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbxfile/callhash.h"
#include "dbxfile/dbxfile.h"

namespace dbxtool::importing {

using dbxfile::kRecordSize;

// Record offsets are 32 bits, so no directory or update file holds more stations; and an
// import never makes the directory hold fewer stations than it has rows.
constexpr std::size_t kMostRows = dbxfile::kLargestWhole / kRecordSize;

// What the first reading keeps of each row: its callsign, all of them one after another, and
// the offset in the file where the row begins.
class RowKeys {
public:
    void add(std::string_view call, std::uint64_t offset);
    std::uint32_t count() const { return static_cast<std::uint32_t>(ends_.size()); }
    std::string_view callOf(std::uint32_t row) const;
    std::uint64_t offsetOf(std::uint32_t row) const { return offsets_[row]; }
    // Leaves out the rows marked, in place, the others keeping their order.
    void drop(const std::vector<bool>& dropped);

private:
    std::string calls_;
    std::vector<std::uint32_t> ends_;
    std::vector<std::uint64_t> offsets_;
};

// A row's callsign by the value a CallsignTable holds for it: the row, in the low 31 bits; the
// top bit is the caller's (kSpent).
struct RowCall {
    const RowKeys* rows;
    std::string_view operator()(std::uint32_t value) const { return rows->callOf(value & kRowOfValue); }
    static constexpr std::uint32_t kRowOfValue = 0x7FFFFFFF;  // above kMostRows
};
// Set in a slot's value by the caller: the callsign needs no more.
constexpr std::uint32_t kSpent = ~RowCall::kRowOfValue;
// The callsigns of rows, each once, with a row of each; the text stays in RowKeys.
using CallsignTable = dbxfile::CallsignTable<RowCall>;

// The rows of each callsign in order, handed out one at a time: the k-th row of a callsign
// goes over its k-th stored station. Rows in the directory's own order, as an export of it
// holds them, are found without hashing: the row after the last one taken is tried first.
class RowsByCallsign {
public:
    explicit RowsByCallsign(const RowKeys& rows)
        : rows_(rows),
          table_(RowCall{&rows}, rows.count()),
          following_(rows.count()),
          taken_(rows.count(), false),
          hasEarlier_(rows.count(), false),
          left_(rows.count()) {
        for (std::uint32_t r = rows.count(); r-- > 0;) {  // from the back, so each slot ends at the first
            bool added = false;
            CallsignTable::Slot& slot = table_.add(rows.callOf(r), r, &added);
            following_[r] = added ? kNone : slot.value;
            slot.value = r;
        }
        for (const std::uint32_t later : following_)
            if (later != kNone) hasEarlier_[later] = true;
    }
    std::optional<std::uint32_t> take(std::string_view call);
    bool taken(std::uint32_t row) const { return taken_[row]; }
    bool empty() const { return left_ == 0; }
    // The rows after `row` with its callsign, in order, while `visit` returns true.
    template <typename Visit>
    void eachLaterRow(std::uint32_t row, const Visit& visit) const {
        for (std::uint32_t later = following_[row]; later != kNone && visit(later);) later = following_[later];
    }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::uint32_t takeRow(std::uint32_t row);

    const RowKeys& rows_;
    CallsignTable table_;                // each callsign's next row, or one taken before it
    std::vector<std::uint32_t> following_;  // each row's next of its callsign
    std::vector<bool> taken_;
    std::vector<bool> hasEarlier_;       // a row before it has its callsign
    std::uint32_t left_;
    std::uint32_t hint_ = 0;             // the row after the last one taken
};

// The imported fields of `row` over the stored station: a field whose text is the same stays
// exactly as stored, so importing an export changes no byte; so does a field of `keepWhenEmpty`
// (bit f for field f) where the row's is empty.
void overlay(const char* row, const std::vector<int>& columns, char* stored, unsigned keepWhenEmpty);

}  // namespace dbxtool::importing
