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

// The length as the record offsets count it: 32 bits, as the file format's offsets are.
inline std::int32_t lengthOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return 0;
    return static_cast<std::int32_t>(std::min<off_t>(st.st_size, INT32_MAX));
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
