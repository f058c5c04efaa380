#include "dbxtool/commands/import/warnings.h"

namespace dbxtool::importing {

namespace {

// A lead byte and the continuation bytes after it that make one UTF-8 character: no overlong
// form, no surrogate, nothing past U+10FFFF, and no C1 control, which is no text.
bool isUtf8Character(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]), second = static_cast<unsigned char>(bytes[1]);
    const unsigned char low = lead == 0xC2 || lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return false;
    return std::all_of(bytes.begin() + 2, bytes.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
}

}  // namespace

int fieldOfFormNote(RowNotes note) { return note == kLocatorNote ? kLocatorField : kBornField; }

bool beginsAsFormula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos;
}

bool isSpreadsheetError(std::string_view text) {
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
        if (lead < 0xC2 || lead > 0xF4) continue;
        const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (at + length <= ansi.size() && isUtf8Character(ansi.substr(at, length))) return {at, length};
    }
    return {};
}

CapitalForms::CapitalForms(const std::vector<std::uint32_t>& rows, const RowKeys& keys)
    : table_(capitals_, rows.size()) {
    for (const std::uint32_t row : rows) {
        std::string call(keys.callOf(row));
        for (char& c : call)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        capitals_.add(call, 0);
        bool added = false;
        table_.add(capitals_.count() - 1, &added);
    }
}

void CapitalForms::sawStored(std::string_view call) {
    if (capitals_.count() == 0) return;
    if (CallsignTable::Slot* slot = table_.find(call)) slot->spent = 1;
}

}  // namespace dbxtool::importing
