// fileio.h: the few POSIX calls the station files are read and written with, each retried
// where a signal interrupts it and each telling plainly whether it did all it was asked.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace dbxfile::io {

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

inline int openFile(const char* path, int flags) {
    int fd;
    while ((fd = open(path, flags | O_CLOEXEC, 0666)) < 0 && errno == EINTR) {
    }
    return fd;
}

// Opens a file of the station folder, which anyone may have put there: without blocking, so
// that a FIFO cannot stop the program, and only when it is a plain file. Anything else is
// closed again and gives -1 with errno EINVAL; a missing file gives ENOENT as usual.
inline int openRegular(const char* path, int flags) {
    const int fd = openFile(path, flags | O_NONBLOCK);
    if (fd < 0 && errno == EISDIR) errno = EINVAL;
    if (fd < 0) return fd;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// What stands at `path` when it is no plain file, for a message: "a directory", "a FIFO", ...
inline const char* kindOf(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? "a link" : "a link to no file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "a file";
}

// The file's whole length, however large.
inline std::int64_t sizeOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Reads up to `count` bytes at `at`; *got tells how many came. False on a read error.
inline bool readFully(int fd, char* to, std::size_t count, off_t at, std::size_t* got) {
    *got = 0;
    while (*got < count) {
        ssize_t n = pread(fd, to + *got, count - *got, at + static_cast<off_t>(*got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

inline bool writeFully(int fd, const char* from, std::size_t count, off_t at) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(fd, from + done, count - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline bool flushToDisk(int fd) {
    while (fdatasync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Makes a new name in the current folder, or a removed one, last through a power cut.
inline void flushFolder() {
    if (Fd folder(openFile(".", O_RDONLY | O_DIRECTORY)); folder) fsync(folder.get());
}

}  // namespace dbxfile::io
