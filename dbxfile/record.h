// record.h: the station record as the files hold it, and the file work's result codes.
//
// The directory "quintara.dbx", the update file "quintara.upd" and the temporary file
// "temp.dbx" are bare sequences of 438-byte station records, record k at byte 438 * k, read
// and written as raw bytes. A file whose length is not a multiple of 438 ends in a fragment.
// A record is thirteen zero-terminated texts, one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dbxfile {

constexpr std::size_t kRecordSize = 438;

// The thirteen fields in their order: where each starts, how many bytes it holds (terminator
// included), its name in the files dbxtool reads and writes, its label on the record card, and
// how many bytes the edit form reads of it, terminator included (the date of birth's count is its
// whole capacity, as the form has always read it).
struct Field {
    const char* name;
    std::size_t offset;
    std::size_t capacity;
    const char* label;
    int formCount;
};
// The fields by their place in the record, in the record's order.
enum FieldIndex : int {
    kCallField, kOldcallField, kNameField, kBornField, kStreetField, kPlzField, kTownField,
    kDokField, kLocatorField, kTelField, kMailField, kPrAdrField, kNoteField,
    kFieldCount
};
constexpr Field kFields[kFieldCount] = {
    {"call",       0,   12, "CALL",       11}, {"oldcall", 12,  35, "OLD CALL",   34},
    {"name",       47,  33, "Name",       32}, {"geburtstag", 80, 11, "Born on", 11},
    {"strasse",    91,  65, "Address",    64}, {"plz",     156, 7,  "ZIP",        6},
    {"ort",        163, 41, "Town",       40}, {"dok",     204, 5,  "DOK",        4},
    {"qth_loc",    209, 9,  "QTH-Loc",    8},  {"tel",     218, 25, "Tel",        24},
    {"e_mail",     243, 65, "E-Mail",     64}, {"pr_adr",  308, 65, "PR-Address", 64},
    {"notiz",      373, 65, "Comment",    64},
};
static_assert(kFields[kNoteField].offset + kFields[kNoteField].capacity == kRecordSize);
constexpr Field kCall = kFields[kCallField];
constexpr Field kName = kFields[kNameField];

constexpr const char* kDatabase = "quintara.dbx";
constexpr const char* kUpdate = "quintara.upd";
constexpr const char* kTemp = "temp.dbx";
constexpr const char* kLockFile = "quintara.lck";
// The rollback journal (journal.h), one it refused and moved aside, and a directory its undo moved
// aside with its stations.
constexpr const char* kJournal = "quintara.jnl";
constexpr const char* kRefusedJournal = "quintara.jnl.refused";
constexpr const char* kRolledBack = "quintara.dbx.rolled-back";

// The record offsets are 32-bit signed byte counts, so a file is read and written only up to
// kLargestLength bytes; the last whole record that fits ends at kLargestWhole (4,902,930
// records). No change ever makes a directory longer.
constexpr std::int64_t kLargestLength = INT32_MAX;
constexpr std::int64_t kLargestWhole = kLargestLength / kRecordSize * kRecordSize;

// A record's callsign: the zero-terminated string at its first byte. A record without any zero
// byte has all its 438 bytes as callsign; the compare never reads past the record.
std::string_view callsignOf(const char* record);
// The zero-terminated text that starts at `offset`, never reaching past the record's end.
std::string_view textAt(const char* record, std::size_t offset);

// What an operation on the files came to. NoFile: a file it needs is not there (or cannot be
// made). WriteFailed: a write or a flush failed; what it was writing was put back. Refused: a
// file of the folder stood in the way (no plain file, a journal that does not fit, a directory
// at its largest size, a lock that could not be had) and nothing was changed; a notice says what
// and why. Every operation returns it in a result of its own, with whatever else it found.
enum class Status { Done, NoFile, WriteFailed, Refused };

// The list form's line of a record: its callsign left-aligned in 25 columns, then its name,
// cut to kListLineMax characters. `line` holds kListLineMax + 1 bytes.
constexpr std::size_t kListLineMax = 65;
void listLine(const char* record, char* line);

}  // namespace dbxfile
