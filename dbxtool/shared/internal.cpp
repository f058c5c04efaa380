/*
 * Holds the commands' common error path, folder lock and text conversions. A message goes out
 * through report, which prints waiting notices first, then its own line, and hands back the exit
 * status so that a caller can return the call itself. Taking the lock waits as long as one shared,
 * changeable limit says and ends in the same statuses. The other helpers convert between UTF-8,
 * Windows-1252 and paths, compare and write files, and word parts of messages.
 */
#include "dbxtool/shared/internal.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "codepage/codepage.h"
#include "dbxtool/shared/text.h"

namespace dbxtool {

std::chrono::milliseconds lockPatience{10'000};

void reportNotices(Console& console) {
    for (const std::string& notice : dbxfile::takeNotices()) console.err("dbxtool: " + notice + "\n");
}

int report(Console& console, std::string_view text, int status) {
    reportNotices(console);
    std::string line = "dbxtool: ";
    line += text;
    line += '\n';
    console.err(line);
    return status;
}

int lockFolder(Console& console, dbxfile::FolderLock::Mode mode, std::optional<dbxfile::FolderLock>& lock) {
    lock.emplace(mode, lockPatience);
    if (lock->held()) return kSuccess;
    if (lock->outcome() == dbxfile::FolderLock::Unlocked) {
        // `lock` keeps its object here though nothing is held, so a filled optional does not prove
        // a held lock.
        if (mode == dbxfile::FolderLock::Shared) return kSuccess;  // reading goes on without the lock
        lock.reset();
        reportNotices(console);
        return kFailure;
    }
    lock.reset();
    // Left in place, these would be printed by the report call below, ahead of its own message.
    dbxfile::takeNotices();  // the program's own words for a busy folder: dbxtool has its own
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(lockPatience).count();
    char wait[32];
    // Up to four significant digits without trailing zeros: 10000 ms gives "10", 2500 ms gives
    // "2.5".
    std::snprintf(wait, sizeof wait, "%.4g", seconds);
    report(console, "another program is working on the directory in " +
                        dbxfile::currentFolder() + " and kept it locked for " + wait +
                        " s; try again later, or wait longer with --wait SECONDS");
    return kLocked;
}

int noDirectory(Console& console, const char* file) {
    return report(console, std::string("no ") + file + " in " + dbxfile::currentFolder() +
                               " (use -C DIR for the folder that holds it)");
}

int notRead(Console& console, dbxfile::Status status, const char* file) {
    if (status == dbxfile::Status::NoFile) return noDirectory(console, file);
    return report(console, std::string("nothing was read from ") + file);
}

bool argumentToAnsi(std::string_view utf8, std::string* ansi) {
    if (codepage::utf8ToAnsi(utf8, ansi)) return true;
    // Character by character with '?' for whatever does not convert, bytes that are no UTF-8 too.
    ansi->clear();
    // Each round converts the good stretch before the first bad character, adds one '?' and steps
    // over that character's lead and continuation bytes. For "aЖb", badAt is 1, `at` moves to 2
    // and then past the continuation byte to 3, and "b" converts as the rest: "a?b".
    for (std::size_t at = 0; at < utf8.size();) {
        std::string piece;
        std::size_t badAt = 0;
        if (codepage::utf8ToAnsi(utf8.substr(at), &piece, '?', &badAt)) {
            *ansi += piece;
            break;
        }
        codepage::utf8ToAnsi(utf8.substr(at, badAt), &piece, '?');
        *ansi += piece;
        *ansi += '?';
        at += badAt + 1;
        while (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) ++at;
    }
    return false;
}

bool sameFile(const char* a, const char* b) {
    const std::optional<dbxfile::os::FileId> first = dbxfile::os::idAt(a), second = dbxfile::os::idAt(b);
    // False also when either path yields no id, so false does not prove that the files differ.
    return first && second && *first == *second;
}

bool writeAll(dbxfile::os::Handle fd, std::string_view bytes) {
    return dbxfile::os::writeNext(fd, bytes.data(), bytes.size());
}

std::filesystem::path utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}


std::string counted(std::size_t n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

std::string inQuotes(std::string_view ansi) { return "\"" + displayText(ansi) + "\""; }

std::string temporaryFolder() {
    std::error_code ignored;
    // With the error code given, a failed lookup returns an empty path instead of throwing, and
    // /tmp takes its place.
    std::string folder = utf8Text(std::filesystem::temp_directory_path(ignored));
    return folder.empty() ? "/tmp" : folder;
}

dbxfile::os::Handle namelessFileFor(Console& console, const std::string& folder, const std::string& what) {
    const dbxfile::os::Handle fd = dbxfile::os::makeNamelessFile(folder);
    if (fd == dbxfile::os::kNoFile)
        report(console, "cannot make a temporary file in " + folder + " for " + what + ": " + std::strerror(errno));
    return fd;
}

}  // namespace dbxtool
