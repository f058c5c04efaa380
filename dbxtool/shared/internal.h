// internal.h: what the commands share: messages, the folder lock, command-line texts.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dbxfile/dbxfile.h"
#include "dbxtool/shared/console.h"

namespace dbxtool {

// How long a command waits for another program to let go of the folder.
extern std::chrono::milliseconds lockPatience;

// "dbxtool: <text>" on standard error, after the file work's notices; returns `status`.
int report(Console& console, std::string_view text, int status = kFailure);
// The file work's notices on standard error, each on a line of its own.
void reportNotices(Console& console);

// Takes the folder lock into `lock`: kSuccess, or after a message kLocked when another program
// kept it, kFailure when a change can have no lock at all.
int lockFolder(Console& console, dbxfile::FolderLock::Mode mode, std::optional<dbxfile::FolderLock>& lock);

// The message for a directory that is not there.
int noDirectory(Console& console, const char* file = dbxfile::kDatabase);
// The message for a file that could not be read: not there, or refused after a notice.
int notRead(Console& console, dbxfile::Status status, const char* file = dbxfile::kDatabase);

// A command-line text (UTF-8) as Windows-1252. False when a character has no Windows-1252 form
// or the text is no UTF-8; *ansi then holds it with '?' for those characters.
bool argumentToAnsi(std::string_view utf8, std::string* ansi);

// Both paths lead to one file (one of them may be a link or a hard link to the other).
bool sameFile(const char* a, const char* b);

// Writes all of `bytes` where the file stands; false when the file takes no more.
bool writeAll(dbxfile::os::Handle fd, std::string_view bytes);

// A path given in UTF-8, and a path's UTF-8 text, whatever the system's own code page.
std::filesystem::path utf8Path(std::string_view utf8);
std::string utf8Text(const std::filesystem::path& path);

// The system's folder for temporary files.
std::string temporaryFolder();
// A temporary file without a name in `folder`, for `what`, so that nothing is left behind
// whatever happens; kNoFile after saying why.
dbxfile::os::Handle namelessFileFor(Console& console, const std::string& folder, const std::string& what);

// "1 row", "2 rows".
std::string counted(std::size_t n, const char* thing);

// A quoted callsign, pattern or value for a message, shown safely.
std::string inQuotes(std::string_view ansi);

}  // namespace dbxtool
