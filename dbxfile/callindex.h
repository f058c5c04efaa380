// callindex.h: where each callsign first lies in the directory, kept in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dbxfile {

// The first offset of each callsign among the records noted. Each record gets an entry of its
// callsign's hash, its offset and where the callsign's bytes lie in one arena; the entries are
// grouped in buckets by the hash's top bits, each bucket in file order, so that the first entry
// that matches is the first record. Records are noted in file order and put in their buckets
// in two passes when the noting is done, since a million insertions at random places of a table
// of many megabytes would each wait on memory. A few records noted later (this process's own
// appends) wait in a short list of their own. About 22 bytes a station.
class CallsignIndex {
public:
    void clear();
    // Room for `records` more to be noted without growing.
    void reserve(std::size_t records);
    // Whole records in a row, the first at `offset`, in file order after those noted before.
    void note(const char* records, std::size_t count, std::int32_t offset);
    // Makes what was noted findable.
    void settle();
    // The first offset of `call` among the records noted and settled.
    std::optional<std::int32_t> firstOf(std::string_view call) const;

private:
    struct Entry {
        std::uint32_t hash;
        std::int32_t offset;
        std::uint32_t key;  // where the callsign's length and bytes begin in keys_
    };
    std::string_view keyAt(std::uint32_t at) const;
    const Entry* firstIn(const Entry* from, const Entry* to, std::uint32_t hash, std::string_view call) const;
    void bucket(std::vector<Entry>& entries);

    std::vector<Entry> buckets_;       // grouped by the hash's top bits, each group in file order
    std::vector<std::uint32_t> starts_;  // where each bucket begins in buckets_, and the end
    std::vector<Entry> recent_;        // settled after the buckets were made, in file order
    std::vector<Entry> noted_;         // in file order, not yet settled
    std::vector<char> keys_;
};

}  // namespace dbxfile
