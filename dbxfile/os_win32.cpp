// The file work's calls on Windows. Names are UTF-8 and reach the system as wide text; every
// file is opened so that it can be renamed and replaced while open, as on POSIX; errors come back
// in errno with the values os.h names.
#include "dbxfile/os.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace dbxfile::os {

namespace {

HANDLE toHandle(Handle file) { return reinterpret_cast<HANDLE>(file); }
Handle fromHandle(HANDLE file) { return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<Handle>(file); }

std::wstring wide(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), length);
    text.pop_back();  // the terminator
    return text;
}

std::string narrow(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_LOCK_VIOLATION:
        case ERROR_IO_PENDING: return EWOULDBLOCK;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION: return ENOSYS;
        case ERROR_DIRECTORY: return EISDIR;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return EIO;
    }
}

// errno from the last failed call; always false, for `return failed();`.
bool failed() {
    errno = errnoOf(GetLastError());
    return false;
}

DWORD attributesOf(const char* path) { return GetFileAttributesW(wide(path).c_str()); }

Entry entryOf(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Entry::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Entry::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Entry::Other;
    return Entry::File;
}

void (*endCleanup)() = nullptr;

// The console's handler runs on a thread of its own: it waits here while a request is held.
CRITICAL_SECTION& endRequests() {
    static CRITICAL_SECTION section;
    static const bool made = (InitializeCriticalSection(&section), true);
    (void)made;
    return section;
}

BOOL WINAPI cleanUpOnEnd(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        EnterCriticalSection(&endRequests());
        if (endCleanup) endCleanup();
        LeaveCriticalSection(&endRequests());
    }
    return FALSE;  // the default handler then ends the process
}

}  // namespace

File::~File() {
    if (handle_ != kNoFile) CloseHandle(toHandle(handle_));
}

Handle open(const char* path, unsigned how) {
    DWORD access = 0;
    if (how & Read) access |= GENERIC_READ;
    if (how & Write) access |= GENERIC_WRITE;
    DWORD creation = OPEN_EXISTING;
    if ((how & Create) && (how & Exclusive)) creation = CREATE_NEW;
    else if (how & Create) creation = OPEN_ALWAYS;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (how & NoFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    SECURITY_ATTRIBUTES notInherited{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE file = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &notInherited, creation, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failed();
        const DWORD attributes = attributesOf(path);
        if (errno == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            errno = EISDIR;
        return kNoFile;
    }
    if (how & NoFollow) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(file);
            errno = ELOOP;
            return kNoFile;
        }
    }
    return fromHandle(file);
}

Handle openRegular(const char* path, unsigned how) {
    const Handle file = open(path, how);
    if (file == kNoFile) {
        if (errno == EISDIR) errno = EINVAL;
        return kNoFile;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(toHandle(file)) != FILE_TYPE_DISK || !GetFileInformationByHandle(toHandle(file), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        CloseHandle(toHandle(file));
        errno = EINVAL;
        return kNoFile;
    }
    return file;
}

bool close(Handle file) { return CloseHandle(toHandle(file)) != 0 || failed(); }

Got readAt(Handle file, char* to, std::size_t count, std::int64_t at) {
    Got got;
    while (got.bytes < count) {
        const std::int64_t from = at + static_cast<std::int64_t>(got.bytes);
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(from & 0xFFFFFFFF);
        where.OffsetHigh = static_cast<DWORD>(from >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - got.bytes, 1u << 30));
        DWORD n = 0;
        if (!ReadFile(toHandle(file), to + got.bytes, want, &n, &where)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            got.ok = failed();
            break;
        }
        if (n == 0) break;
        got.bytes += n;
    }
    return got;
}

bool writeAt(Handle file, const char* from, std::size_t count, std::int64_t at) {
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t to = at + static_cast<std::int64_t>(done);
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(to & 0xFFFFFFFF);
        where.OffsetHigh = static_cast<DWORD>(to >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(toHandle(file), from + done, want, &n, &where)) return failed();
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

Got readNext(Handle file, char* to, std::size_t count) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (ReadFile(toHandle(file), to, want, &n, nullptr)) return {true, n};
    // A pipe whose writer is gone has simply ended.
    if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return {true, 0};
    return {failed(), 0};
}

bool writeNext(Handle file, const char* from, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(toHandle(file), from + done, want, &n, nullptr)) return failed();
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool flushToDisk(Handle file) { return FlushFileBuffers(toHandle(file)) != 0 || failed(); }

bool resize(Handle file, std::int64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    return SetFileInformationByHandle(toHandle(file), FileEndOfFileInfo, &end, sizeof end) != 0 || failed();
}

std::int64_t sizeOf(Handle file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(toHandle(file), &size) ? static_cast<std::int64_t>(size.QuadPart) : 0;
}

void* allocatePages(std::size_t bytes) { return _aligned_malloc(bytes, kPageBytes); }

void freePages(void* pages) { _aligned_free(pages); }

void* allocateLarge(std::size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void freeLarge(void* memory, std::size_t) {
    if (memory) VirtualFree(memory, 0, MEM_RELEASE);
}

FileId idOf(Handle file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(toHandle(file), &info)) return {};
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FileId> idAt(const char* path) {
    // Backup semantics open folders too; no access right is asked for, so nothing is in the way.
    HANDLE file = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failed();
        return std::nullopt;
    }
    const FileId id = idOf(fromHandle(file));
    CloseHandle(file);
    return id;
}

std::optional<Stamp> stampOf(Handle file) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!GetFileInformationByHandle(toHandle(file), &info) ||
        !GetFileInformationByHandleEx(toHandle(file), FileBasicInfo, &times, sizeof times)) {
        failed();
        return std::nullopt;
    }
    const FileId id{info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    const std::int64_t size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return Stamp{id, size, times.LastWriteTime.QuadPart, times.ChangeTime.QuadPart};
}

std::optional<Stamp> stampAt(const char* path) {
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failed();
        return std::nullopt;
    }
    const std::optional<Stamp> stamp = stampOf(fromHandle(file));
    CloseHandle(file);
    return stamp;
}

bool isPlainFile(Handle file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(toHandle(file)) == FILE_TYPE_DISK && GetFileInformationByHandle(toHandle(file), &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

Name lookAt(const char* path) {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        failed();
        return {};
    }
    return {entryOf(attributes), (attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u};
}

bool exists(const char* path) {
    File file(open(path, 0));
    return file || errno != ENOENT;
}

const char* kindOf(const char* path) {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return "missing";
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return exists(path) ? "a link" : "a link to no file";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a directory";
    if (attributes & FILE_ATTRIBUTE_DEVICE) return "a device";
    return "a file";
}

// The file a link leads to, as the system resolves it: a whole path.
bool readLink(const char* path, std::string* to) {
    if (lookAt(path).entry != Entry::Link) {
        errno = EINVAL;
        return false;
    }
    File file(open(path, 0));
    if (!file) return false;
    std::wstring target(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(toHandle(file.get()), target.data(), MAX_PATH, FILE_NAME_NORMALIZED);
    if (length >= MAX_PATH) {
        target.resize(length + 1);
        length = GetFinalPathNameByHandleW(toHandle(file.get()), target.data(), length + 1, FILE_NAME_NORMALIZED);
    }
    if (length == 0) return failed();
    target.resize(length);
    if (target.rfind(L"\\\\?\\", 0) == 0) target.erase(0, 4);
    *to = narrow(target);
    return true;
}

std::string nameKey(std::string_view name) {
    std::string_view file = name.substr(0, name.find(':'));
    while (!file.empty() && (file.back() == '.' || file.back() == ' ')) file.remove_suffix(1);
    const std::wstring text = wide(std::string(file).c_str());
    if (text.empty()) return {};
    // Without LCMAP_LINGUISTIC_CASING, the capitals are the file system's, whatever the locale.
    const int count = static_cast<int>(text.size());
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), count, nullptr, 0, nullptr,
                                     nullptr, 0);
    if (length <= 0) return narrow(text);
    std::wstring upper(static_cast<std::size_t>(length), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), count, upper.data(), length, nullptr, nullptr, 0);
    return narrow(upper);
}

// A new file under the pattern, its "XXXXXX" made a name nobody can guess; `flags` adds to how
// it is made.
Handle makeUnder(std::string* pattern, DWORD flags) {
    static std::mt19937_64 random{std::random_device{}() ^ GetTickCount64() ^ GetCurrentProcessId()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::size_t tail = pattern->rfind("XXXXXX");
    if (tail == std::string::npos || tail + 6 != pattern->size()) {
        errno = EINVAL;
        return kNoFile;
    }
    SECURITY_ATTRIBUTES notInherited{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = 0; i < 6; ++i) (*pattern)[tail + i] = kLetters[random() % (sizeof kLetters - 1)];
        HANDLE file = CreateFileW(wide(pattern->c_str()).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &notInherited, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | flags, nullptr);
        if (file != INVALID_HANDLE_VALUE) return fromHandle(file);
        if (failed(); errno != EEXIST) return kNoFile;
    }
    return kNoFile;
}

Handle makeNamelessFile(const std::string& folder) {
    std::string pattern = folder + "\\nameless-XXXXXX";
    return makeUnder(&pattern, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

Handle makeTemporary(std::string* pattern) { return makeUnder(pattern, 0); }

bool setPermissions(Handle file, unsigned permissions) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(toHandle(file), FileBasicInfo, &basic, sizeof basic)) return failed();
    const DWORD readOnly = (permissions & 0222u) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
    basic.FileAttributes = (basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) | readOnly;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(toHandle(file), FileBasicInfo, &basic, sizeof basic) != 0 || failed();
}

unsigned newFilePermissions() { return 0666u; }

bool remove(const char* path) { return DeleteFileW(wide(path).c_str()) != 0 || failed(); }

namespace {

// A move onto a folder is denied access on Windows; rename says EISDIR, as the callers expect.
bool moveFailed(const char* to) {
    failed();
    const DWORD attributes = attributesOf(to);
    if (errno == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        errno = EISDIR;
    return false;
}

}  // namespace

// Windows renames nothing over a file that some other program holds open, however it shares
// it: a virus scanner, an indexer or a backup tool looking at the directory for a moment, or
// another instance asking for its identity. The move is tried again for a while before it
// counts as failed.
bool replace(const char* from, const char* to) {
    const std::wstring source = wide(from), target = wide(to);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(target.c_str());
        const bool held = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                           error == ERROR_LOCK_VIOLATION) &&
                          !(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
        if (!held || attempt == 200) {
            SetLastError(error);
            return moveFailed(to);
        }
        Sleep(10);
    }
}

bool placeIfAbsent(const char* from, const char* to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0 || failed();
}

// A rename made with MOVEFILE_WRITE_THROUGH is on disk when it returns, and the folder's entries
// are kept by the file system's own journal: nothing is left to flush.
void flushFolder(const std::string&) {}

// A lock is taken on the whole file, from byte 0 over the largest range there is. Windows keeps
// a shared and an exclusive lock of one handle apart, so a change of mode lets go of the old one
// first, as flock's conversion does.
bool lock(Handle file, bool exclusive, bool wait) {
    OVERLAPPED whole{};
    UnlockFileEx(toHandle(file), 0, MAXDWORD, MAXDWORD, &whole);
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    whole = OVERLAPPED{};
    return LockFileEx(toHandle(file), flags, 0, MAXDWORD, MAXDWORD, &whole) != 0 || failed();
}

bool cannotLockAtAll(int error) { return error == ENOLCK || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP; }

Handle standardInput() { return fromHandle(GetStdHandle(STD_INPUT_HANDLE)); }

bool isTerminal(Handle file) {
    DWORD mode = 0;
    return GetConsoleMode(toHandle(file), &mode) != 0;
}

// The arguments as the system keeps them, in wide text, turned into UTF-8; output bytes reach
// a console as UTF-8 and every stream as they are, without a carriage return put before each
// line feed.
std::vector<std::string> utf8Arguments(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    LPWSTR* wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wideArguments) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(narrow(wideArguments[i]));
    LocalFree(wideArguments);
    return arguments;
}

// Windows has no signal for a file size limit: a write past one fails by itself.
void failWritesPastTheSizeLimit() {}

void onEndRequest(void (*cleanup)()) {
    endCleanup = cleanup;
    SetConsoleCtrlHandler(cleanUpOnEnd, TRUE);
}

EndRequestsHeld::EndRequestsHeld() : held_{} { EnterCriticalSection(&endRequests()); }

EndRequestsHeld::~EndRequestsHeld() { LeaveCriticalSection(&endRequests()); }

}  // namespace dbxfile::os
