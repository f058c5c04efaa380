// readahead.h: the walk over a station file with its reading on a thread of its own, for the
// commands whose work on each record costs as much as reading it: the calling thread works on
// one batch of records while the next is read.
#pragma once

#include <functional>

#include "dbxfile/dbxfile.h"

namespace dbxtool {

// Visits the whole records of the file in order, on the calling thread, as walkRecords does.
dbxfile::Status walkAhead(const char* path, const std::function<void(const char* record)>& visit);

// The same walk a batch of records at a time, so that the visit of each record can be a plain
// call; tells the file's length and its fragment's as walkRecords does.
dbxfile::Walk walkAheadInBatches(const char* path, const std::function<void(const char* records, std::size_t count)>& visit);

}  // namespace dbxtool
