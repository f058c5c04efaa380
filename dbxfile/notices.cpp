/*
 * Queues messages for the user in one process-wide store, in the order told, until a caller takes
 * them all, and words the file and folder names that they carry.
 */
#include "dbxfile/notices.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dbxfile {

namespace {

struct Notices {
    std::vector<std::string> waiting;
    std::vector<std::string> said;  // those said once in the process's life
};
Notices& notices() {
    // Built on the first call, so even a notice told during another file's static initialisation
    // finds it ready.
    static Notices all;
    return all;
}

}  // namespace

void tell(std::string text) {
    auto& waiting = notices().waiting;
    // Only waiting texts are compared, so a text already taken can queue again.
    if (std::find(waiting.begin(), waiting.end(), text) == waiting.end()) waiting.push_back(std::move(text));
}

void tellOnce(std::string text) {
    auto& said = notices().said;
    if (std::find(said.begin(), said.end(), text) != said.end()) return;
    // Copied, since the text is moved from next; taking notices leaves this list alone.
    said.push_back(text);
    tell(std::move(text));
}

std::vector<std::string> takeNotices() { return std::exchange(notices().waiting, {}); }

bool noticesPending() { return !notices().waiting.empty(); }

std::string currentFolder() {
    std::error_code error;
    // On failure the path comes back empty instead of throwing, hence "".
    const std::u8string folder = std::filesystem::current_path(error).u8string();
    return std::string(folder.begin(), folder.end());
}

std::string inFolder(const char* file) {
    const std::string folder = currentFolder();
    return folder.empty() ? std::string(file) : std::string(file) + " in " + folder;
}

std::string inFolder(const char* file, const std::string& folder) {
    if (folder.empty()) return inFolder(file);
    // The folder ends in its separator: its parent path is the folder itself, without it.
    const std::filesystem::path given(std::u8string(folder.begin(), folder.end()));
    std::error_code error;
    const std::filesystem::path at = std::filesystem::absolute(given, error);
    // Normalising keeps the final separator: from /home/club, "../data/" becomes "/home/data/",
    // then "/home/data".
    const std::u8string named = (error ? given : at.lexically_normal()).parent_path().u8string();
    return std::string(file) + " in " + std::string(named.begin(), named.end());
}

}  // namespace dbxfile
