// notices.h: how the parts of the file work leave a notice for the user (dbxfile.h takes them).
#pragma once

#include <string>

namespace dbxfile {

// A notice, waiting until someone takes it. The same text waiting twice is kept once.
void tell(std::string text);
// A notice said once in the life of the process, however often its cause comes up again.
void tellOnce(std::string text);

// "quintara.dbx in /home/club/stations": a file of the current folder, named for a message.
std::string inFolder(const char* file);

}  // namespace dbxfile
