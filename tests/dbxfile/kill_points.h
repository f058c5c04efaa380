// Kill points: this test program's own write, pwrite, fdatasync, fsync, ftruncate, rename and
// unlink stand in front of the C library's and count the calls of the code under test. Armed
// with a number, the process kills itself with SIGKILL at that call: before it, or, for a
// write, with the first part of its bytes written, up to a sector boundary of the file, as when
// a process dies inside the call. Or, armed to fail, every write and flush to disk from that
// call on fails, as on a disk that has stopped taking them, and the process lives on.
#pragma once

#include <string>

namespace killpoints {

enum class Death { BeforeTheCall, HalfWayThroughAWrite };

// Counts the calls from now on; at call number `at` (from 1) the process dies. 0 never dies.
void arm(long at, Death death);
// Counts the calls from now on; from call number `at` on, every write and flush to disk fails
// with EIO, writing nothing.
void failFrom(long at);
// Stops counting; the kinds of the calls made since arm(), one letter each: 'w' a write,
// 's' a flush to disk, 't' a truncation, 'r' a rename, 'u' a removal.
std::string disarm();

}  // namespace killpoints
