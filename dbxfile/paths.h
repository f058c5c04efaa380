// paths.h: the folder part of a path, as the system writes paths. Apart from internal.h, so that
// the whole-file writer, which the interface's Rewrite holds, needs nothing of the interface.
#pragma once

#include <filesystem>
#include <string>

namespace dbxfile {

// What separates folders in a path: the slash, and on Windows the backslash too.
constexpr bool kWindowsPaths = std::filesystem::path::preferred_separator != '/';
constexpr const char* kSeparators = kWindowsPaths ? "/\\" : "/";

// Everything up to and including the last separator: "" for a name in the current folder. On
// Windows a drive's "C:" before a name is a folder too: that drive's current one.
inline std::string folderPart(const std::string& path) {
    const std::size_t slash = path.find_last_of(kSeparators);
    if (slash != std::string::npos) return path.substr(0, slash + 1);
    const bool drive = kWindowsPaths && path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? path.substr(0, 2) : std::string();
}

}  // namespace dbxfile
