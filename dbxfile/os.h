// os.h: the few calls on the operating system that the file work makes, and nothing else of it.
//
// Every file of the work is opened, read, written, flushed, renamed and locked through here, so
// that another system adds an implementation file of its own (os_posix.cpp and os_win32.cpp are
// those of POSIX and Windows) instead of editing the callers. Each call is retried where a
// signal interrupts it and tells plainly whether it did all it was asked; when it did not, errno
// says why, with the usual values (ENOENT for a missing name, EEXIST for a taken one, EINVAL for
// something that is no plain file, EWOULDBLOCK for a lock another process holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbxfile::os {

// An open file: a descriptor on POSIX, a HANDLE on Windows; kNoFile is neither.
using Handle = std::intptr_t;
constexpr Handle kNoFile = -1;

// Closes its file when it goes out of scope.
class File {
public:
    explicit File(Handle handle = kNoFile) : handle_(handle) {}
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != kNoFile; }

private:
    Handle handle_;
};

// How a file is opened: one of the three accesses, with any of the rest.
enum Open : unsigned {
    Read = 1u,
    Write = 2u,
    ReadWrite = 3u,
    Create = 4u,     // made when missing, 0666 less the umask
    Exclusive = 8u,  // with Create: fails with EEXIST when the name is taken, even by a dangling link
    NoFollow = 16u,  // a symbolic link under the name is not followed: ELOOP
    NoBlock = 32u,   // opening waits for nothing, such as a FIFO without a writer
    NoTerminal = 64u,  // a terminal opened never becomes the process's own
};

// Opens whatever is at `path`; kNoFile on failure. Never inherited by programs started later.
Handle open(const char* path, unsigned how);
// Opens a file of the station folder, where anyone may have put anything: without blocking and
// only when it is a plain file. Anything else is closed again and gives kNoFile with EINVAL.
Handle openRegular(const char* path, unsigned how);
// False when the close reports that written data may be lost.
bool close(Handle file);

// Reads up to `count` bytes at byte `at`; fewer come only at the end of the file. `ok` is false
// on a read error, with what came before it counted.
struct Got {
    bool ok = true;
    std::size_t bytes = 0;
};
Got readAt(Handle file, char* to, std::size_t count, std::int64_t at);
// Writes all `count` bytes at byte `at`, or returns false.
bool writeAt(Handle file, const char* from, std::size_t count, std::int64_t at);
// Reads and writes where the file stands, for what has no offsets: a pipe, a terminal, a FIFO,
// a device. readNext gives 0 bytes at the end; writeNext writes all or returns false.
Got readNext(Handle file, char* to, std::size_t count);
bool writeNext(Handle file, const char* from, std::size_t count);
// The file's data on disk, to last through a power cut.
bool flushToDisk(Handle file);
// Cuts or extends the file to `length` bytes.
bool resize(Handle file, std::int64_t length);
// The file's whole length, however large; 0 when it cannot be told.
std::int64_t sizeOf(Handle file);

// Memory that begins on a page boundary, for the blocks file data is read into and written
// from: the kernel copies into such a block several times faster than into one that begins off a
// cache line. allocatePages gives nullptr when there is no memory; freePages takes nullptr too.
constexpr std::size_t kPageBytes = 4096;
void* allocatePages(std::size_t bytes);
void freePages(void* pages);
// Memory for tables of many megabytes, straight from the system: in large pages where it offers
// them, so that filling a table of a million entries takes few page faults, and given back to
// the system whole when freed. nullptr when there is no memory; freeLarge takes the same size.
void* allocateLarge(std::size_t bytes);
void freeLarge(void* memory, std::size_t bytes);

// What identifies a file whatever its names: two handles with equal ids reach one file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
FileId idOf(Handle file);
// The id of what `path` leads to, links followed, without opening it; none when it is missing.
std::optional<FileId> idAt(const char* path);
// What a write or a replacement of a file changes: which file it is, its length, and the times
// its data and its entry last changed, in the system's finest units. Equal stamps of one name,
// taken at two moments, mean that nothing wrote to it in between, as far as the system can tell.
struct Stamp {
    FileId id;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const Stamp&) const = default;
};
std::optional<Stamp> stampOf(Handle file);
// The stamp of what `path` leads to, links followed, without opening it for reading or writing.
std::optional<Stamp> stampAt(const char* path);
// Whether the open file is a plain file, not a pipe, a terminal or a device.
bool isPlainFile(Handle file);

// What a name is, links not followed.
enum class Entry { Missing, File, Link, Folder, Other };
struct Name {
    Entry entry = Entry::Missing;  // Missing also when it cannot be looked at: errno says which
    unsigned permissions = 0;      // the permission bits, for a file
};
Name lookAt(const char* path);
// Whether `path` leads to anything, links followed.
bool exists(const char* path);
// What stands at `path` when it is no plain file, for a message: "a directory", "a FIFO", "a
// link to a device", ...
const char* kindOf(const char* path);
// The text of a symbolic link; false when it is none or cannot be read.
bool readLink(const char* path, std::string* to);
// A name of a folder's entry as the system tells names apart: two names with one key name one
// entry. On POSIX the name itself. On Windows, which compares names without regard to case and
// drops the dots and spaces a name ends in, the name before any ':' of a stream, without those,
// in capitals as the file system makes them.
std::string nameKey(std::string_view name);

// Makes a file in `folder` that has no name, or none for long: it goes when it is closed, or when
// the process ends however it ends.
Handle makeNamelessFile(const std::string& folder);
// Makes a file under a new name: `pattern` ends in "XXXXXX", which becomes a name nobody can
// guess. Made exclusively, readable and writable by its owner only, until setPermissions.
Handle makeTemporary(std::string* pattern);
bool setPermissions(Handle file, unsigned permissions);
// The permission bits a new file gets: 0666 less the umask.
unsigned newFilePermissions();

// Removes a name (a file or a link, never a folder). Safe inside a signal handler.
bool remove(const char* path);
// Puts `from` under the name `to` in one step, replacing what was there.
bool replace(const char* from, const char* to);
// The same, but only where `to` is free: EEXIST when it is taken by then.
bool placeIfAbsent(const char* from, const char* to);
// Makes new, changed and removed names in `folder` ("" for the current one) last through a power
// cut.
void flushFolder(const std::string& folder);

// An advisory lock on the whole file, held until the file is closed. Without `wait`, a lock
// another process holds fails at once with EWOULDBLOCK.
bool lock(Handle file, bool exclusive, bool wait);
// Whether a failed lock's errno means that the file system cannot lock at all.
bool cannotLockAtAll(int error);

// --- the process ---

// Standard input, which may be a terminal, a pipe or a file.
Handle standardInput();
// Whether the file is a terminal a user types at.
bool isTerminal(Handle file);
// Makes the standard streams carry bytes as they are, in UTF-8 where they reach a console, and
// returns the command line's arguments in UTF-8.
std::vector<std::string> utf8Arguments(int argc, char** argv);
// A write past a file size limit fails with EFBIG instead of ending the process, so that a
// change can be undone and said.
void failWritesPastTheSizeLimit();

// Runs `cleanup` when the process is asked to end (interrupted, terminated, hung up), then ends
// it as the request would have. `cleanup` runs inside a signal handler: it may only remove
// files. A request ignored when the process started (nohup) stays ignored.
void onEndRequest(void (*cleanup)());
// While one lives, a request to end waits, and is carried out when it goes: so that a file made
// and the note of it for the cleanup happen together, with no moment between them.
class EndRequestsHeld {
public:
    EndRequestsHeld();
    ~EndRequestsHeld();
    EndRequestsHeld(const EndRequestsHeld&) = delete;
    EndRequestsHeld& operator=(const EndRequestsHeld&) = delete;

private:
    unsigned char held_[128];  // the signal mask before, on POSIX
};

}  // namespace dbxfile::os
