#include "dbxfile/ownfiles.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "dbxfile/internal.h"
#include "dbxfile/os.h"
#include "dbxfile/wholefile.h"

namespace dbxfile {

namespace {

// A folder that holds files of the program's, how a message names it, and one more own name in
// it: the file a linked directory leads to.
struct Place {
    std::string folder;
    std::string where;
    std::string directory;
};

std::vector<Place> places() {
    std::vector<Place> places{{".", "of this folder", {}}};
    if (os::lookAt(kDatabase).entry == os::Entry::Link) {
        const std::string directory = finalTarget(kDatabase);
        const std::string folder = folderPart(directory);
        if (!directory.empty())
            places.push_back({folder.empty() ? "." : folder,
                              std::string("beside the file the link ") + kDatabase + " leads to",
                              directory.substr(folder.size())});
    }
    return places;
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return folderPart(folder) == folder ? folder + name : folder + "/" + name;
}

std::optional<os::FileId> folderIdOf(const std::string& folder) {
    if (folder.empty()) return os::idAt(".");
    return os::idAt((folder.back() == ':' ? folder + "." : folder).c_str());  // "C:", a drive's current folder
}

// Whether two paths name one entry of one folder, whether it exists or not.
bool sameEntry(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    const std::string folderA = folderPart(a), folderB = folderPart(b);
    const std::string keyA = os::nameKey(std::string_view(a).substr(folderA.size()));
    return !keyA.empty() && keyA == os::nameKey(std::string_view(b).substr(folderB.size())) &&
           folderIdOf(folderA) && folderIdOf(folderA) == folderIdOf(folderB);
}

// Which own file `name`, an entry of a place, is, for a message; "" when none.
std::string ownName(std::string_view name, const std::string& directory) {
    const std::string key = os::nameKey(name);
    if (key.empty()) return {};
    const auto is = [&](std::string_view own, bool numbered) -> std::string {
        const std::string ownKey = os::nameKey(own);
        if (key == ownKey) return std::string(own);
        if (isTemporaryOf(key, ownKey)) return "a temporary file of " + std::string(own);
        if (!numbered || key.size() <= ownKey.size() + 1 || !key.starts_with(ownKey + "-")) return {};
        const bool number = std::all_of(key.begin() + static_cast<std::ptrdiff_t>(ownKey.size() + 1), key.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
        return number ? std::string(own) + key.substr(ownKey.size()) : std::string();
    };
    for (const OwnFile& own : kOwnFiles)
        if (std::string what = is(own.name, own.numbered); !what.empty()) return what;
    return directory.empty() ? std::string() : is(directory, false);
}

// The own file `what` of `place`, for a message.
std::string described(const std::string& what, const Place& place) {
    if (what == place.directory) return std::string("the directory, the file the link ") + kDatabase + " leads to";
    return what + " " + place.where;
}

// Paths in UTF-8, whatever the system's own code page.
std::filesystem::path pathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }
std::string utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

std::string ownFileAt(const std::string& path) {
    const std::vector<std::string> chain = linkChain(path);
    if (chain.empty()) return {};  // endless links: the write fails on its own
    const std::optional<os::FileId> target = os::idAt(chain.back().c_str());
    for (const Place& place : places()) {
        const std::optional<os::FileId> folder = folderIdOf(place.folder);
        if (!folder) continue;
        for (const std::string& hop : chain) {
            const std::string hopFolder = folderPart(hop);
            if (folderIdOf(hopFolder) != folder) continue;
            if (std::string what = ownName(std::string_view(hop).substr(hopFolder.size()), place.directory);
                !what.empty())
                return described(what, place);
        }
        // The file it leads to under another name (a hard link), or where an own file that is a
        // link leads, whether that file exists yet or not.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(pathOf(place.folder), error)) {
            const std::string name = utf8Name(entry.path());
            std::string what = ownName(name, place.directory);
            if (what.empty()) continue;
            const std::string at = inFolder(place.folder, name);
            if ((target && os::idAt(at.c_str()) == target) || sameEntry(finalTarget(at), chain.back()))
                return described(what, place);
        }
    }
    return {};
}

}  // namespace dbxfile
