// The current directory as Windows lists it.
#include "dosfind/folder.h"

#include <windows.h>

namespace dosfind {

namespace {

// A name in Windows-1252; false when a character of it has no form there.
bool toAnsi(const wchar_t* name, std::string* ansi) {
    BOOL lost = FALSE;
    // With no buffer this call just measures, and reports through `lost` a character that has no
    // form in 1252. WC_NO_BEST_FIT_CHARS keeps lookalikes from being put in silently, which would
    // give a name that is not the file's.
    const int length = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0, nullptr, &lost);
    if (length <= 0 || lost) return false;
    ansi->assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, name, -1, ansi->data(), length, nullptr, nullptr);
    // The length counts the terminating null, since the name went in with -1: "A.TXT" measures 6,
    // and 5 characters must remain.
    ansi->pop_back();
    return true;
}

// A FILETIME counts 100-nanosecond ticks from 1601, time_t seconds from 1970: 116444736000000000
// ticks come out as 0.
std::time_t unixTime(const FILETIME& time) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::time_t>(ticks / 10'000'000ULL - 11'644'473'600ULL);
}

}  // namespace

std::vector<Entry> currentFolder() {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(L"*", &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        // In a do-while, `continue` goes to the condition, so a skipped entry still moves the
        // search on.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) continue;
        Entry entry;
        if (!toAnsi(found.cFileName, &entry.name)) continue;
        entry.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.readOnly = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        entry.size = static_cast<long>(found.nFileSizeLow);
        entry.modified = unixTime(found.ftLastWriteTime);
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

bool localTime(std::time_t t, std::tm* tm) { return localtime_s(tm, &t) == 0; }

}  // namespace dosfind
