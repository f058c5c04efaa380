// readahead.h: walks over a station file for the commands whose work on each record costs as
// much as reading it: with the reading on a thread of its own, the calling thread working on one
// batch of records while the next is read; or by several threads that each read and work on
// blocks of their own and then take turns for what must be done in file order.
#pragma once

#include <functional>

#include "dbxfile/dbxfile.h"

namespace dbxtool {

// Visits the whole records of the file in order, on the calling thread, as walkRecords does.
dbxfile::Status walkAhead(const char* path, const std::function<void(const char* record)>& visit);

// The whole records of a station file read by `lanes` threads at once, the calling thread among
// them: block k, of `blockRecords` records, is read by thread k % lanes into memory of its own.
// `work` then runs on that thread for the block while its records are still in the processor's
// cache, and `inTurn` once the blocks before it have had theirs, for what must be done in file
// order; both get the thread's number (0 to lanes - 1), the block's and its count of whole
// records, 0 for a block the file no longer holds. Tells the file's length as walkRecords does.
using LaneVisit = std::function<void(unsigned lane, std::size_t block, const char* records, std::size_t count)>;
dbxfile::Walk walkInLanes(const char* path, std::size_t blockRecords, unsigned lanes, const LaneVisit& work,
                          const LaneVisit& inTurn);

}  // namespace dbxtool
