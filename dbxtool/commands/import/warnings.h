// warnings.h: the values a spreadsheet may have changed on their way into the CSV (formulas,
// lost leading zeros, mojibake, error values, lower-case callsigns) and values not of their
// field's form: what the first reading notes of a row, and the warnings gathered from the notes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbxtool/commands/import/rows.h"
#include "dbxtool/shared/fields.h"

namespace dbxtool::importing {

// What the first reading notes of a row for the warnings: bit f when field f's value begins as a
// formula does; a postal code or telephone number that could be a stored one without its
// leading zeros; mojibake in some field; a QTH locator or birth date not of its form.
using RowNotes = std::uint32_t;
constexpr RowNotes kFormulaNotes = (1u << kFieldCount) - 1;
constexpr RowNotes kPlzNote = 1u << kFieldCount, kTelNote = kPlzNote << 1, kMojibakeNote = kTelNote << 1;
constexpr RowNotes kLocatorNote = kMojibakeNote << 1, kBornNote = kLocatorNote << 1;
constexpr RowNotes kFormNotes = kLocatorNote | kBornNote;
constexpr RowNotes kErrorValueNote = kBornNote << 1;  // a spreadsheet's error value in some field

// The field whose form a note is of.
int fieldOfFormNote(RowNotes note);

bool beginsAsFormula(std::string_view text);

// What a spreadsheet shows, and saves, for a formula it cannot work out: #NAME? and its kind, or
// LibreOffice's Err: and a number.
bool isSpreadsheetError(std::string_view text);

bool hasSmallLetter(std::string_view text);

// Where Windows-1252 text holds the characters of the bytes of one UTF-8 character (\xC3\xB6,
// shown as "Ã¶", for "ö"): UTF-8 read as Windows-1252 and saved again; how many bytes that
// character has, 0 when there is none.
struct Mojibake {
    std::size_t at = 0;
    std::size_t length = 0;
};
Mojibake mojibakeIn(std::string_view ansi);

// A warning of a value that a spreadsheet may have changed: where its row begins in the CSV,
// its field, and what it says after the line ("DL1ABC, plz: ...").
struct Warning {
    std::uint64_t offset;
    int field;
    std::string text;
};

// The first warnings in the order of the CSV, and how many there are in all, found in any order.
class Warnings {
public:
    // Counts one; its text is made by `say` only when it is among the first.
    template <typename Say>
    void add(std::uint64_t offset, int field, const Say& say) {
        ++count_;
        const auto at = std::lower_bound(shown_.begin(), shown_.end(), std::pair{offset, field},
                                         [](const Warning& w, const std::pair<std::uint64_t, int>& key) {
                                             return std::pair{w.offset, w.field} < key;
                                         });
        if (at == shown_.end() && shown_.size() == kShown) return;
        shown_.insert(at, Warning{offset, field, say()});
        if (shown_.size() > kShown) shown_.pop_back();
    }
    std::size_t count() const { return count_; }
    const std::vector<Warning>& shown() const { return shown_; }

private:
    static constexpr std::size_t kShown = 20;
    std::vector<Warning> shown_;
    std::size_t count_ = 0;
};

// The callsigns of the rows that have small letters, in capitals, each marked once a stored
// station has it.
class CapitalForms {
public:
    CapitalForms(const std::vector<std::uint32_t>& rows, const RowKeys& keys);
    void sawStored(std::string_view call);
    // Whether the i-th row's callsign in capitals is stored, and that callsign.
    bool stored(std::uint32_t i) { return (table_.find(capitals_.callOf(i))->value & kSpent) != 0; }
    std::string_view capitals(std::uint32_t i) const { return capitals_.callOf(i); }

private:
    RowKeys capitals_;
    CallsignTable table_;
};

}  // namespace dbxtool::importing
