// Journals as a change that died leaves them, and other things a folder may hold under the
// journal's name. Nothing here needs a window.
#pragma once

#include <functional>
#include <string>

#include "dbxfile/journal.h"

namespace dbxtest {

// A journal written by the program's own Journal for the directory as it is now (none when there
// is no "quintara.dbx"), left behind as by a process that died before removing it: `keep` says
// what the change was about to write, and may write part of it into the directory itself (the
// descriptor, -1 without a directory).
void leaveJournal(const std::function<void(dbxfile::Journal& journal, int fd)>& keep);

// A journal in the layout an earlier release wrote: a path of its own choosing, which the
// rollback acted on, and "the file did not exist".
std::string journalNaming(const std::string& path);

}  // namespace dbxtest
