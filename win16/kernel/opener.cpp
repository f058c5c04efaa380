// What the desktop opens web pages with: the desktop's MIME database asked through xdg-mime,
// as xdg-open asks it, and the desktop entry it names looked up where xdg-open looks for it.
// A text editor shows a page's source, not the page, so it does not count.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/start.h"

namespace win16 {

namespace {

// The desktop answers within a fraction of a second; a busy machine gets more, but the program
// is not held up for longer.
constexpr std::chrono::milliseconds kQueryLimit{2000};
constexpr std::size_t kLargestEntry = 256 * 1024;

struct DesktopEntry {
    std::string categories;
    std::string tryExec;
    std::string exec;
};

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The ';'-separated items of a list, each trimmed, empty ones left out.
std::vector<std::string> items(std::string_view list) {
    std::vector<std::string> found;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        if (const std::string_view item = trimmed(list.substr(start, end - start)); !item.empty())
            found.emplace_back(item);
        start = end + 1;
    }
    return found;
}

// The first desktop file ID of xdg-mime's answer, when it is one: a file name, never a path.
std::string firstDesktopId(std::string_view answer) {
    const std::vector<std::string> ids = items(answer.substr(0, answer.find('\n')));
    if (ids.empty()) return {};
    const std::string& id = ids.front();
    const bool valid = id.ends_with(".desktop") && id.find('/') == std::string::npos && !id.starts_with('.');
    return valid ? id : std::string();
}

// The folders desktop entries lie under, as the XDG base directories name them; a relative
// entry counts for nothing.
std::vector<std::string> dataFolders() {
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && home[0] == '/') folders.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && user[0] == '/') folders.push_back(std::string(user) + "/.local/share");
    const char* system = std::getenv("XDG_DATA_DIRS");
    std::string_view list = system && system[0] ? system : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (const std::string_view folder = list.substr(start, end - start); folder.starts_with('/'))
            folders.emplace_back(folder);
        start = end + 1;
    }
    return folders;
}

DesktopEntry parseEntry(std::string_view text) {
    DesktopEntry entry;
    bool inMainGroup = false;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string value(trimmed(line.substr(equals + 1)));
        if (key == "Categories") entry.categories = value;
        else if (key == "TryExec") entry.tryExec = value;
        else if (key == "Exec") entry.exec = value;
    }
    return entry;
}

// The entry of that ID, as vendor-app.desktop or as vendor/app.desktop, the first found.
std::optional<DesktopEntry> findDesktopEntry(const std::string& id) {
    std::string nested = id;
    if (const std::size_t dash = nested.find('-'); dash != std::string::npos) nested[dash] = '/';
    for (const std::string& folder : dataFolders())
        for (const std::string& name : {id, nested})
            if (auto text = readPlainFile(folder + "/applications/" + name, kLargestEntry)) return parseEntry(*text);
    return std::nullopt;
}

// Installed, and not a text editor.
bool showsPages(const DesktopEntry& entry) {
    for (const std::string& category : items(entry.categories))
        if (category == "TextEditor") return false;
    std::string program = entry.tryExec;
    if (program.empty()) {
        const std::vector<std::string> words = splitCommandLine(entry.exec);
        if (!words.empty()) program = words.front();
    }
    return !program.empty() && !findOnPath(program).empty();
}

}  // namespace

std::optional<std::string> readPlainFile(const std::string& path, std::size_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    std::optional<std::string> text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= limit) {
        text.emplace();
        char buffer[16384];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0 && text->size() + static_cast<std::size_t>(got) <= limit)
            text->append(buffer, static_cast<std::size_t>(got));
        if (got != 0) text.reset();  // a read error, or grown past the limit since
    }
    close(fd);
    return text;
}

PageViewer desktopPageViewer() {
    // Without xdg-mime, xdg-open cannot ask either, and falls back on mailcap's viewers.
    const std::string xdgMime = findOnPath("xdg-mime");
    if (xdgMime.empty()) return PageViewer::Missing;
    const std::optional<std::string> answer = outputOf(xdgMime, {"xdg-mime", "query", "default", "text/html"}, kQueryLimit);
    if (!answer) return PageViewer::Unknown;
    const std::string id = firstDesktopId(*answer);
    if (id.empty()) return PageViewer::Missing;
    const std::optional<DesktopEntry> entry = findDesktopEntry(id);
    return entry && showsPages(*entry) ? PageViewer::Registered : PageViewer::Missing;
}

}  // namespace win16
