// testing.h: what the tests and the benchmarks look at inside the file work, which the program
// and dbxtool never need. Only they include it, and only the library dbxfile_testing defines it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dbxfile/os.h"
#include "dbxfile/record.h"

namespace dbxfile {

// Whether the callsign index kept (keepCallsignIndex) holds for the file as it is now, so that a
// lookup would read one record.
bool callsignIndexHolds();

class Journal;

// The rollback journal of a change, written as the file work's own changes write it (journal.h),
// for the tests that plant "quintara.jnl" as a change whose process died leaves it: what the
// change was to write is kept, synced to disk, and then left there, never ended, when the
// process dies (or this is destroyed).
class PlantedJournal {
public:
    // The journal of the directory open as `directory`, or kNoFile while there is none.
    explicit PlantedJournal(os::Handle directory);
    ~PlantedJournal();
    PlantedJournal(const PlantedJournal&) = delete;
    PlantedJournal& operator=(const PlantedJournal&) = delete;
    // Whole records at `at`, which hold `old` now and are to hold `fresh`.
    void keep(std::int64_t at, const char* old, const char* fresh, std::size_t count);
    // Whole records to be written at `at`, at or past the end of the whole records.
    void keepAppended(std::int64_t at, const char* fresh, std::size_t count);
    // Writes what was kept and flushes it to disk.
    Status sync();
    // Removes the journal, as a change that finished does.
    void end();

private:
    std::unique_ptr<Journal> journal_;
};

}  // namespace dbxfile
