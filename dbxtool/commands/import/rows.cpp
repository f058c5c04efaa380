/*
 * Packs row callsigns into one string, hands rows out as stored callsigns come by, and lays a
 * row's fields over a stored record. Row numbers tie the two classes together, so every row is
 * added before a RowsByCallsign is built, and drop, which renumbers rows, must wait until that
 * object is no longer used.
 */
#include "dbxtool/commands/import/rows.h"

#include <cstring>

#include "dbxtool/shared/fields.h"

namespace dbxtool::importing {

void RowKeys::add(std::string_view call, std::uint64_t offset) {
    calls_ += call;
    ends_.push_back(static_cast<std::uint32_t>(calls_.size()));
    offsets_.push_back(offset);
}

std::string_view RowKeys::callOf(std::uint32_t row) const {
    // A row's text starts where the one before it ends: with ends 6 and 10, row 1 is the 4 bytes
    // from 6.
    const std::uint32_t start = row == 0 ? 0 : ends_[row - 1];
    return std::string_view(calls_).substr(start, ends_[row] - start);
}

void RowKeys::drop(const std::vector<bool>& dropped) {
    std::size_t text = 0;
    std::uint32_t kept = 0, start = 0;
    for (std::uint32_t row = 0; row < count(); ++row) {
        // Read before ends_[kept] may overwrite it. With ends 6, 10, 15 and row 1 dropped, the
        // last text moves from 10 to 6 and the ends become 6, 11.
        const std::uint32_t end = ends_[row];
        if (!dropped[row]) {
            std::memmove(calls_.data() + text, calls_.data() + start, end - start);
            text += end - start;
            ends_[kept] = static_cast<std::uint32_t>(text);
            offsets_[kept++] = offsets_[row];
        }
        start = end;
    }
    calls_.resize(text);
    ends_.resize(kept);
    offsets_.resize(kept);
}

std::optional<std::uint32_t> RowsByCallsign::take(std::string_view call) {
    // The next row is its callsign's first untaken one when no row before it has the callsign.
    if (const std::uint32_t next = hint_; next < rows_.count() && !taken_[next] && !hasEarlier_[next] &&
                                           rows_.callOf(next) == call)
        return takeRow(next);
    CallsignTable::Slot* slot = table_.find(call);
    if (!slot || (slot->value & kSpent)) return std::nullopt;
    // The slot's row may have been taken the quick way since; its followers come in order.
    std::uint32_t row = slot->value;
    // If rows 0 and 2 share a callsign and row 0 went the quick way, the slot still says 0; this
    // steps on to 2.
    while (taken_[row]) {
        if (following_[row] == kNone) {
            slot->value |= kSpent;  // the row stays as the key
            return std::nullopt;
        }
        row = following_[row];
    }
    if (following_[row] == kNone)
        slot->value |= kSpent;
    else
        slot->value = following_[row];
    return takeRow(row);
}

std::uint32_t RowsByCallsign::takeRow(std::uint32_t row) {
    taken_[row] = true;
    --left_;
    hint_ = row + 1;
    return row;
}

void overlay(const char* row, const std::vector<int>& columns, char* stored, unsigned keepWhenEmpty) {
    for (int field : columns) {
        const dbxfile::Field& f = dbxfile::kFields[field];
        if ((keepWhenEmpty >> field & 1u) && row[f.offset] == '\0') continue;
        if (std::memcmp(stored + f.offset, row + f.offset, f.capacity) == 0) continue;  // the same either way
        const std::string_view now = fieldText(stored, field);
        // The bytes differ here, so a text filling the whole field has really changed; a shorter
        // one may differ only after its end.
        if (now.size() < f.capacity && now == fieldText(row, field)) continue;
        std::memcpy(stored + f.offset, row + f.offset, f.capacity);
    }
}

}  // namespace dbxtool::importing
