// callindex.h: where each callsign first lies in the directory, kept in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "dbxfile/large.h"

namespace dbxfile {

// The first offset of each callsign among the records noted. Each record gets an entry of its
// callsign's hash in 64 bits and its offset; the entries are grouped in buckets by the hash's
// top bits, each bucket in file order, so that the first entry that matches is the first record.
// The callsigns themselves are not kept: the caller reads the record at the offset and compares
// (two callsigns of a million share a 64-bit hash about once in ten million directories, and then
// the record read tells). Records are noted in file order and put in their buckets in two passes
// when the noting is done, since a million insertions at random places of a table of many
// megabytes would each wait on memory. A few records noted later (this process's own appends)
// wait in a short list of their own. 12 bytes a station.
class CallsignIndex {
public:
    void clear();
    // Room for `records` more to be noted without growing.
    void reserve(std::size_t records);
    // Whole records in a row, the first at `offset`, in file order after those noted before.
    void note(const char* records, std::size_t count, std::int32_t offset);
    // Makes what was noted findable.
    void settle();
    // The first offset of a record noted and settled whose callsign has the hash of `call`: the
    // first record of `call` when that record holds it.
    std::optional<std::int32_t> firstOf(std::string_view call) const;

private:
    struct Entry {
        std::uint32_t hash;   // its top bits choose the bucket
        std::uint32_t check;  // 32 bits more of the hash
        std::int32_t offset;
    };
    using Entries = std::vector<Entry, LargeAllocator<Entry>>;
    const Entry* firstIn(const Entry* from, const Entry* to, std::uint64_t hash) const;
    void bucket(Entries& entries);

    Entries buckets_;                    // grouped by the hash's top bits, each group in file order
    std::vector<std::uint32_t> starts_;  // where each bucket begins in buckets_, and the end
    Entries recent_;                     // settled after the buckets were made, in file order
    Entries noted_;                      // in file order, not yet settled
};

}  // namespace dbxfile
