// reference.h: the directory's operations as plainly as C stdio allows: one record at a time,
// nested scans, a file opened for every step. Slow and obviously right, so that the program's
// block-wise operations can be checked against it byte for byte.
//
// Everything works on "quintara.dbx", "quintara.upd" and "temp.dbx" in the current directory
// and on a State of its own, never on the program's shared variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

constexpr long kRecord = 438;
constexpr long kNameOffset = 47;
constexpr int kListLine = 65;  // longest line of the list form

struct State {
    char calldbx[kRecord];
    char suchtext[12];
    std::int32_t recseek;
    std::int16_t ende;
};

// What the operations did besides their result, for the file layer's own reports.
struct Tally {
    std::int32_t replaced = 0;
    std::int32_t appended = 0;
    bool updateMissing = false;
    bool databaseMissing = false;
};

// The zero-terminated text at `offset` of a record, never past its end.
std::string_view textAt(const char* record, long offset);
inline std::string_view callsignOf(const char* record) { return textAt(record, 0); }

// The first whole record of "quintara.dbx" whose callsign is `key`: -1 no file, 0 none,
// 1 found (the record in `out`, its offset in *offset).
int findFirst(std::string_view key, char* out, std::int32_t* offset);

int readDbx(State& s);                   // 0 no database, 1 no match, 2 found (into calldbx)
std::vector<std::string> leseList();     // one line a 438-byte step, in file order
int writeDbx(State& s);                  // 1 appended
int editDbx(State& s);                   // 1 stored
int deleteDbx(State& s, Tally* tally = nullptr);                   // 1 done, 0 no database
int deleteKey(State& s, std::string_view key, Tally* tally = nullptr);  // the same for any key
int updateDbx(State& s, Tally* tally = nullptr);                   // 1 merged, 0 a file missing

}  // namespace reference
