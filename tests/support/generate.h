// generate.h: station folders made from a seed, rich in the cases that trip up a scan:
// callsigns that repeat, that differ only in case or a blank, that are empty, that run on past
// their field or have no terminator at all; random bytes after every terminator; fragments at
// the ends of files; update files that repeat a new callsign or hit stored ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace generate {

struct Size {
    int minRecords = 0;
    int maxRecords = 8;
    int maxUpdates = 6;
};

struct Case {
    std::uint32_t seed = 0;
    std::optional<std::string> database;  // "quintara.dbx"; nullopt: no such file
    std::optional<std::string> update;    // "quintara.upd"
    std::optional<std::string> staleTemp;  // a "temp.dbx" an interrupted deletion left
    std::string calldbx;                  // 438 bytes
    std::string suchtext;                 // at most 11 bytes, none of them zero
    std::int32_t recseek = 0;
    std::int16_t ende = 0;
    std::vector<std::string> keys;  // callsigns to look up and delete, some of them long
};

Case makeCase(std::uint32_t seed, const Size& size = {});

// The seeds of the equivalence tests: many small folders, then a few spanning many blocks.
std::vector<Case> standardCases();

// Bytes as C would spell them, cut after 60, for traces.
std::string printable(std::string_view bytes);

// One line a file: its records' callsigns and its fragment, for a failure's trace.
std::string describe(const Case& c);

}  // namespace generate
