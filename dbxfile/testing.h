// testing.h: what the tests and the benchmarks look at inside the file work, which the program
// and dbxtool never need. Only they include it, and only the library dbxfile_testing defines it.
#pragma once

namespace dbxfile {

// Whether the callsign index kept (keepCallsignIndex) holds for the file as it is now, so that a
// lookup would read one record.
bool callsignIndexHolds();

}  // namespace dbxfile
