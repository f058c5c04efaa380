// The file work's calls on a POSIX system.
#include "dbxfile/os.h"

#include <fcntl.h>
#include <pthread.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

namespace dbxfile::os {

namespace {

int fdOf(Handle file) { return static_cast<int>(file); }

int flagsOf(unsigned how) {
    int flags = O_CLOEXEC;
    // ReadWrite is compared as a whole mask, because a plain nonzero test would also pass when
    // just one of its bits is set. With neither access asked for, the file opens read-only.
    if ((how & ReadWrite) == ReadWrite) flags |= O_RDWR;
    else if (how & Write) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    if (how & Create) flags |= O_CREAT;
    if (how & Exclusive) flags |= O_EXCL;
    if (how & NoFollow) flags |= O_NOFOLLOW;
    if (how & NoBlock) flags |= O_NONBLOCK;
    if (how & NoTerminal) flags |= O_NOCTTY;
    return flags;
}

Entry entryOf(mode_t mode) {
    if (S_ISREG(mode)) return Entry::File;
    if (S_ISLNK(mode)) return Entry::Link;
    if (S_ISDIR(mode)) return Entry::Folder;
    return Entry::Other;
}

// Shared by onEndRequest, which sets it, and the signal handler, which calls it.
void (*endCleanup)() = nullptr;

// The cleanup runs inside a signal handler, so it must keep to async-signal-safe calls. The signal
// is blocked while its own handler runs, so the raised one stays pending until the return, and the
// parent process then sees a death by that signal.
extern "C" void cleanUpThenReraise(int signal) {
    if (endCleanup) endCleanup();
    // SA_RESETHAND gave the signal its default action back: it ends the process at the latest
    // when the handler returns.
    raise(signal);
}

}  // namespace

File::~File() {
    if (handle_ != kNoFile) ::close(fdOf(handle_));
}

Handle open(const char* path, unsigned how) {
    int fd;
    // A signal can interrupt a slow open, which is then simply started again. The umask narrows
    // 0666 when a file is created.
    while ((fd = ::open(path, flagsOf(how), 0666)) < 0 && errno == EINTR) {
    }
    return fd;
}

Handle openRegular(const char* path, unsigned how) {
    // Without NoBlock, opening a FIFO that has no writer would hang here before its type could be
    // checked.
    const int fd = open(path, how | NoBlock);
    // Opening a folder for writing fails with EISDIR, while opening it for reading succeeds and
    // fails the type check below; both end as EINVAL.
    if (fd < 0 && errno == EISDIR) errno = EINVAL;
    if (fd < 0) return kNoFile;
    struct stat st {};
    // The check is made on the descriptor, so it concerns the very file that was opened, even if
    // the path is renamed meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after the close, which may itself change errno.
        errno = EINVAL;
        return kNoFile;
    }
    // A caller that did not ask for NoBlock gets a blocking descriptor back, its other status
    // flags kept.
    if (!(how & NoBlock)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool close(Handle file) { return ::close(fdOf(file)) == 0; }

// Leaves the file position alone and goes on after short reads. Asked for 100 bytes at 4096 in a
// file of 4150, the first pread gives 54, the next gives 0, and the result is ok with 54 bytes.
Got readAt(Handle file, char* to, std::size_t count, std::int64_t at) {
    Got got;
    while (got.bytes < count) {
        const off_t from = static_cast<off_t>(at) + static_cast<off_t>(got.bytes);
        const ssize_t n = pread(fdOf(file), to + got.bytes, count - got.bytes, from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero means the end of the file, which is no error; the bytes read before a failure
            // stay counted.
            got.ok = n == 0;
            break;
        }
        got.bytes += static_cast<std::size_t>(n);
    }
    return got;
}

// On false, a first part of the bytes may already be in the file.
bool writeAt(Handle file, const char* from, std::size_t count, std::int64_t at) {
    std::size_t done = 0;
    while (done < count) {
        const off_t to = static_cast<off_t>(at) + static_cast<off_t>(done);
        const ssize_t n = pwrite(fdOf(file), from + done, count - done, to);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, since retrying it could loop forever.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes one successful read at most, so a pipe or terminal may give fewer bytes than asked for
// before its end; ok with 0 bytes marks the end.
Got readNext(Handle file, char* to, std::size_t count) {
    for (;;) {
        const ssize_t n = read(fdOf(file), to, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {false, 0};
        return {true, static_cast<std::size_t>(n)};
    }
}

bool writeNext(Handle file, const char* from, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = write(fdOf(file), from + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool flushToDisk(Handle file) {
    while (fdatasync(fdOf(file)) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool resize(Handle file, std::int64_t length) {
    while (ftruncate(fdOf(file), static_cast<off_t>(length)) != 0)
        if (errno != EINTR) return false;
    return true;
}

std::int64_t sizeOf(Handle file) {
    struct stat st {};
    // An empty file and a failed fstat both give 0.
    return fstat(fdOf(file), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

void* allocatePages(std::size_t bytes) {
    void* pages = nullptr;
    return posix_memalign(&pages, kPageBytes, bytes) == 0 ? pages : nullptr;
}

void freePages(void* pages) { std::free(pages); }

void* allocateLarge(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Just a hint to the kernel: the memory is usable whether or not it is taken, so the result is
    // ignored.
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
}

void freeLarge(void* memory, std::size_t bytes) {
    if (memory) munmap(memory, bytes);
}

FileId idOf(Handle file) {
    struct stat st {};
    if (fstat(fdOf(file), &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileId> idAt(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// The seconds are widened before the multiplication: 2 s and 5 ns give 2'000'000'005.
std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

Stamp stampFrom(const struct stat& st) {
    // The change time is kept beside the modification time because a program can set the latter
    // back, while the former moves on with that very call.
    return {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
            static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

std::optional<Stamp> stampOf(Handle file) {
    struct stat st {};
    if (fstat(fdOf(file), &st) != 0) return std::nullopt;
    return stampFrom(st);
}

std::optional<Stamp> stampAt(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return std::nullopt;
    return stampFrom(st);
}

bool isPlainFile(Handle file) {
    struct stat st {};
    return fstat(fdOf(file), &st) == 0 && S_ISREG(st.st_mode);
}

Name lookAt(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return {};
    // The mask drops the type bits: mode 0100644 gives 0644.
    return {entryOf(st.st_mode), static_cast<unsigned>(st.st_mode & 07777)};
}

bool exists(const char* path) { return access(path, F_OK) == 0; }

const char* kindOf(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return "missing";
    const bool link = S_ISLNK(st.st_mode);
    // This second call overwrites st with the target's data, so the tests below describe what the
    // link leads to.
    if (link && stat(path, &st) != 0) return "a link to no file";
    if (S_ISREG(st.st_mode)) return link ? "a link" : "a file";
    if (S_ISDIR(st.st_mode)) return link ? "a link to a directory" : "a directory";
    if (S_ISFIFO(st.st_mode)) return link ? "a link to a FIFO" : "a FIFO";
    if (S_ISSOCK(st.st_mode)) return link ? "a link to a socket" : "a socket";
    return link ? "a link to a device" : "a device";
}

bool readLink(const char* path, std::string* to) {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = readlink(path, buffer.data(), buffer.size());
    if (n < 0) return false;
    // readlink cuts a long target short without an error, so a full buffer may hold only part of
    // it.
    if (static_cast<std::size_t>(n) == buffer.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    to->assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

std::string nameKey(std::string_view name) { return std::string(name); }

Handle makeNamelessFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without nameless files: a private name, removed at once.
    std::string pattern = folder + "/.nameless-XXXXXX";
    // mkostemp writes the chosen name into the pattern, which is how unlink finds it; the file
    // itself lives until its last descriptor is closed.
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return kNoFile;
    unlink(pattern.c_str());
    return fd;
}

Handle makeTemporary(std::string* pattern) {
    const int fd = mkostemp(pattern->data(), O_CLOEXEC);
    return fd < 0 ? kNoFile : fd;
}

bool setPermissions(Handle file, unsigned permissions) {
    return fchmod(fdOf(file), static_cast<mode_t>(permissions)) == 0;
}

unsigned newFilePermissions() {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

bool remove(const char* path) { return unlink(path) == 0; }

bool replace(const char* from, const char* to) { return rename(from, to) == 0; }

bool placeIfAbsent(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // These two errors say that the flag is not supported; others, such as EEXIST, are the real
    // answer.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link fails on a taken name too.
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

void flushFolder(const std::string& folder) {
    // A rename lasts through a power cut only once its folder is flushed too. An empty name means
    // the current folder, and failures are not reported.
    if (File fd(open(folder.empty() ? "." : folder.c_str(), Read)); fd) fsync(fd.get());
}

bool lock(Handle file, bool exclusive, bool wait) {
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    while (flock(fdOf(file), operation) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Tells a file system that has no locks from a lock someone else holds, which gives EWOULDBLOCK.
bool cannotLockAtAll(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

Handle standardInput() { return STDIN_FILENO; }

bool isTerminal(Handle file) { return isatty(fdOf(file)) == 1; }

std::vector<std::string> utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

// With the signal ignored, such a write fails with EFBIG and the process lives on.
void failWritesPastTheSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

void onEndRequest(void (*cleanup)()) {
    // Stored before the handlers go in, since a signal may arrive right after.
    endCleanup = cleanup;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal already ignored stays so, as SIGHUP does under nohup.
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = cleanUpThenReraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

EndRequestsHeld::EndRequestsHeld() {
    static_assert(sizeof held_ >= sizeof(sigset_t));
    sigset_t requests;
    sigemptyset(&requests);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&requests, signal);
    // Blocks the requests for the calling thread and saves its earlier mask in held_.
    pthread_sigmask(SIG_BLOCK, &requests, reinterpret_cast<sigset_t*>(held_));
}

// Puts the saved mask back instead of unblocking, so nested holds work when they end in reverse
// order, on the same thread. A request that arrived meanwhile is delivered now.
EndRequestsHeld::~EndRequestsHeld() { pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(held_), nullptr); }

}  // namespace dbxfile::os
