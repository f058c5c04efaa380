/*
 * Tests single values for traces a spreadsheet leaves, and finds out which callsigns with small
 * letters are stored in capitals. The tests look at the text alone and keep no state. CapitalForms
 * does keep state: it is built from row numbers, then shown stored callsigns through sawStored,
 * and what it answers holds only for the stations shown so far.
 */
#include "dbxtool/commands/import/warnings.h"

#include "codepage/codepage.h"

namespace dbxtool::importing {

int fieldOfFormNote(RowNotes note) { return note == kLocatorNote ? kLocatorField : kBornField; }

bool beginsAsFormula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos;
}

bool isSpreadsheetError(std::string_view text) {
    // Exactly three digits must follow: Err:502 has 7 characters and passes, Err:50 and Err:5020
    // fail on the size.
    if (text.starts_with("Err:"))
        return text.size() == 7 &&
               std::all_of(text.begin() + 4, text.end(), [](char c) { return c >= '0' && c <= '9'; });
    for (const std::string_view error : {"#NAME?", "#VALUE!", "#REF!", "#DIV/0!", "#N/A", "#NUM!", "#NULL!"})
        if (text == error) return true;
    return false;
}

bool hasSmallLetter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

Mojibake mojibakeIn(std::string_view ansi) {
    for (std::size_t at = 0; at + 1 < ansi.size(); ++at) {
        const auto lead = static_cast<unsigned char>(ansi[at]);
        if (lead < 0xC2 || lead > 0xF4) continue;  // begins no character of two bytes or more
        std::size_t length = 0;
        // A whole UTF-8 character, and no C1 control, which is no text.
        if (codepage::decodeUtf8(ansi, at, &length) >= 0xA0) return {at, length};
    }
    return {};
}

CapitalForms::CapitalForms(const std::vector<std::uint32_t>& rows, const RowKeys& keys)
    : table_(RowCall{&capitals_}, rows.size()) {
    for (const std::uint32_t row : rows) {
        std::string call(keys.callOf(row));
        for (char& c : call)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // The i-th entry belongs to rows[i], so stored() and capitals() take a position in that
        // list, not a row number of the CSV. Rows dl1abc and Dl1abc look up the same slot, so one
        // stored DL1ABC marks both.
        capitals_.add(call, 0);
        bool added = false;
        table_.add(capitals_.callOf(capitals_.count() - 1), capitals_.count() - 1, &added);
    }
}

void CapitalForms::sawStored(std::string_view call) {
    if (capitals_.count() == 0) return;
    if (CallsignTable::Slot* slot = table_.find(call)) slot->value |= kSpent;
}

}  // namespace dbxtool::importing
