// findfirst/findnext: the DOS directory search, over the current directory only.
//
// A name is considered only when it is a valid 8.3 name: a base of 1 to 8 characters and, after
// one dot, an extension of 1 to 3; no blanks, no controls, none of " * + , / : ; < = > ? [ \ ] |
// (bytes above 0x7F are taken as they are). A trailing dot ("NAME.") is refused: DOS could
// not tell it from "NAME", and here it would be a second file.
// Names starting with a dot (hidden on this system) are never valid, so FA_HIDDEN adds
// nothing. Matching is DOS's: pattern and name are spread over an 8-character base field and
// a 3-character extension field padded with blanks, '*' fills the rest of its field with '?',
// and '?' matches any character, a blank included. Letters compare without case.
//
// The whole search is read when it begins; its remaining entries wait in this file's table of
// searches under way, and ff_reserved holds the key. Entries come in the order of the directory.
// What the system lists of a directory comes from folder.h.
#include "dosfind/dosfind.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/codepage.h"
#include "dosfind/folder.h"

namespace {

constexpr std::size_t kBase = 8;
constexpr std::size_t kExt = 3;
using Fields = std::array<char, kBase + kExt>;

// ff_reserved: a mark, so that a block never started is not taken for one, then the key.
constexpr char kMark[4] = {'Q', 'f', 'f', '1'};
static_assert(sizeof(kMark) + sizeof(std::uint64_t) <= sizeof(ffblk::ff_reserved));

bool isValidNameChar(unsigned char c) {
    return c > 0x20 && c != 0x7F && !std::strchr("\"*+,/:;<=>?[\\]|.", c);
}

bool isValid83(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > kBase || ext.size() > kExt) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;
    for (std::string_view part : {base, ext})
        for (char c : part)
            if (!isValidNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// Copies one field: '*' turns the rest of it into '?', and what is left over is padding.
void fillField(std::string_view from, char* field, std::size_t width) {
    std::size_t i = 0;
    for (; i < width && i < from.size(); ++i) {
        if (from[i] == '*') break;
        field[i] = from[i];
    }
    const char rest = i < from.size() && from[i] == '*' ? '?' : ' ';
    for (; i < width; ++i) field[i] = rest;
}

Fields expand(std::string_view text) {
    Fields f;
    const std::size_t dot = text.find('.');
    fillField(text.substr(0, dot), f.data(), kBase);
    fillField(dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1), f.data() + kBase, kExt);
    return f;
}

bool matches(const Fields& pattern, const Fields& name) {
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && codepage::ansiToUpper(pattern[i]) != codepage::ansiToUpper(name[i])) return false;
    return true;
}

// DOS packs local time into two words; it knows only the years 1980 to 2107.
void packTime(std::time_t t, unsigned short* dosTime, unsigned short* dosDate) {
    std::tm tm{};
    if (!dosfind::localTime(t, &tm) || tm.tm_year < 80) {
        *dosTime = 0;
        *dosDate = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    if (tm.tm_year > 207) {
        *dosTime = (23 << 11) | (59 << 5) | 29;  // 2107-12-31 23:59:58
        *dosDate = (127 << 9) | (12 << 5) | 31;
        return;
    }
    *dosTime = static_cast<unsigned short>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    *dosDate = static_cast<unsigned short>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

struct Found {
    char attrib = 0;
    unsigned short time = 0, date = 0;
    long size = 0;
    std::string name;
};

bool describe(const dosfind::Entry& entry, int attrib, Found* found) {
    if (entry.directory && !(attrib & FA_DIREC)) return false;
    found->attrib = static_cast<char>((entry.directory ? FA_DIREC : FA_ARCH) | (entry.readOnly ? FA_RDONLY : 0));
    found->size = entry.directory ? 0 : entry.size;
    packTime(entry.modified, &found->time, &found->date);
    found->name = entry.name;
    return true;
}

std::vector<Found> search(std::string_view pattern, int attrib) {
    std::vector<Found> result;
    if (pattern.empty() || pattern.find_first_of("/\\") != std::string_view::npos) return result;
    const Fields want = expand(pattern);
    for (const dosfind::Entry& entry : dosfind::currentFolder()) {
        Found found;
        if (isValid83(entry.name) && matches(want, expand(entry.name)) && describe(entry, attrib, &found))
            result.push_back(std::move(found));
    }
    return result;
}

struct Search {
    const ffblk* owner;
    std::vector<Found> entries;
    std::size_t next = 0;
};

// The searches still under way, by key. Keys are never reused, so a stale block finds nothing.
// Like the rest of the layer, this runs on the one thread of the message loop.
struct Searches {
    std::map<std::uint64_t, Search> open;
    std::uint64_t lastKey = 0;
};

Searches& searches() {
    static Searches s;
    return s;
}

// A program that stops reading a search leaves it behind; beyond this many, the oldest go.
constexpr std::size_t kMaxOpenSearches = 64;

void storeKey(ffblk* block, std::uint64_t key) {
    std::memset(block->ff_reserved, 0, sizeof block->ff_reserved);
    std::memcpy(block->ff_reserved, kMark, sizeof kMark);
    std::memcpy(block->ff_reserved + sizeof kMark, &key, sizeof key);
}

std::uint64_t keyOf(const ffblk* block) {
    std::uint64_t key = 0;
    if (std::memcmp(block->ff_reserved, kMark, sizeof kMark) == 0)
        std::memcpy(&key, block->ff_reserved + sizeof kMark, sizeof key);
    return key;
}

void give(const Found& found, ffblk* block) {
    block->ff_attrib = found.attrib;
    block->ff_ftime = found.time;
    block->ff_fdate = found.date;
    block->ff_fsize = found.size;
    std::memset(block->ff_name, 0, sizeof block->ff_name);
    found.name.copy(block->ff_name, sizeof block->ff_name - 1);
}

int fail(ffblk* block) {
    if (block) storeKey(block, 0);
    errno = ENOENT;
    return -1;
}

}  // namespace

int findfirst(const char* pathname, struct ffblk* ffblk, int attrib) {
    if (!ffblk) return fail(nullptr);
    // A block holds one search at a time: whatever it held before (read or not: its bytes may
    // be anything on first use) is let go by its address.
    auto& open = searches().open;
    std::erase_if(open, [ffblk](const auto& item) { return item.second.owner == ffblk; });
    if (!pathname) return fail(ffblk);
    std::vector<Found> entries = search(pathname, attrib);
    if (entries.empty()) return fail(ffblk);
    give(entries.front(), ffblk);
    if (entries.size() == 1) {
        storeKey(ffblk, 0);
        return 0;
    }
    if (open.size() >= kMaxOpenSearches) open.erase(open.begin());
    const std::uint64_t key = ++searches().lastKey;
    open.emplace(key, Search{ffblk, std::move(entries), 1});
    storeKey(ffblk, key);
    return 0;
}

int findnext(struct ffblk* ffblk) {
    if (!ffblk) return fail(nullptr);
    auto& open = searches().open;
    const auto it = open.find(keyOf(ffblk));
    if (it == open.end()) return fail(ffblk);
    Search& s = it->second;
    give(s.entries[s.next++], ffblk);
    if (s.next == s.entries.size()) {  // that was the last: the search is over
        open.erase(it);
        storeKey(ffblk, 0);
    }
    return 0;
}
