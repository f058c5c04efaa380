// Journals as a change that died leaves them, and other things a folder may hold under the
// journal's name. Nothing here needs a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>


namespace dbxtest {

// What a change was about to write at byte `at`: whole records holding `old` now and to hold
// `fresh`, or, with `old` empty, records it was to append.
struct Kept {
    std::int64_t at;
    std::string old, fresh;
};

// A journal written by the program's own Journal for the directory as it is now (none when there
// is no "quintara.dbx"), of a change that was about to write `kept`, left behind by a process
// that died before removing it: a child process (on Windows this test program started again)
// that ends without cleaning up.
void leaveJournal(const std::vector<Kept>& kept = {});

// A journal in the layout an earlier release wrote: a path of its own choosing, which the
// rollback acted on, and "the file did not exist".
std::string journalNaming(const std::string& path);

}  // namespace dbxtest
