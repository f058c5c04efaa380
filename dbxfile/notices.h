// notices.h: what the file work has to tell the user beyond a status, in plain words, each
// naming the file: a journal refused and moved aside, a file that is no plain file, a directory
// too large, a lock that could not be had. They wait until someone takes them; the program
// shows them in message boxes, dbxtool on standard error.
#pragma once

#include <string>
#include <vector>

namespace dbxfile {

std::vector<std::string> takeNotices();
bool noticesPending();

// A notice, waiting until someone takes it. The same text waiting twice is kept once.
void tell(std::string text);
// A notice said once in the life of the process, however often its cause comes up again.
void tellOnce(std::string text);

// "quintara.dbx in /home/club/stations": a file of the current folder, named for a message.
std::string inFolder(const char* file);
// The same for a file of `folder`, a path that ends in its separator ("" for the current folder).
std::string inFolder(const char* file, const std::string& folder);
// The current folder in UTF-8, for a message; "" when it cannot be told.
std::string currentFolder();

}  // namespace dbxfile
