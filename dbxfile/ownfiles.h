// ownfiles.h: the files of a station folder that are the program's, in one table, and whether a
// file a command is about to write is one of them.
//
// A command's own output (an export, a list) never goes over one of them, under any name that
// reaches it: the program would take the text for its directory, its update file, its journal,
// its lock or a file it moved aside, and lose or misread stations.
#pragma once

#include <string>

#include "dbxfile/record.h"

namespace dbxfile {

// The names the file work gives the files of its folder. A file moved aside under a name taken
// already gets a number after a dash ("quintara.jnl.refused-2"); each file written whole has a
// private temporary name beside it while it is made (".quintara.dbx.Ab12Cd", wholefile.h).
struct OwnFile {
    const char* name;
    bool numbered;  // also with "-N" after it
};
inline constexpr OwnFile kOwnFiles[] = {
    {kDatabase, false},       {kUpdate, false},   {kJournal, false},
    {kRefusedJournal, true},  {kTemp, false},     {kLockFile, false},
    {kRolledBack, true},
};

// Which of the folder's own files a write to `path` would reach, for a message ("quintara.upd of
// this folder"); "" when none. A path is one of them when any name on its way through links is one
// of their names in the current folder, or in the folder of the file a linked "quintara.dbx"
// leads to (where that file's own name counts too), compared as the system compares names (on
// Windows without regard to case, trailing dots and spaces dropped); or, when the file it leads
// to exists, when that file is one of them under another name (a hard link).
std::string ownFileAt(const std::string& path);

}  // namespace dbxfile
