#include "database/wholefile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "database/fileio.h"

namespace dbxfile {

namespace {

constexpr int kMaxLinks = 40;
// Room for the dot and ".XXXXXX" within the longest name a folder takes.
constexpr std::size_t kMaxStem = NAME_MAX - 8;

std::atomic<const char*> signalTemp{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads it");

// Everything up to and including the last slash: "" for a name in the current folder.
std::string folderPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool readLink(const std::string& path, std::string* to) {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) == buffer.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    to->assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Makes a new name in the folder of `path`, or a changed one, last through a power cut.
void flushFolderOf(const std::string& path) {
    const std::string folder = folderPart(path);
    io::Fd fd(io::openFile(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd) fsync(fd.get());
}

// Puts the temporary file under the final name only if no file has that name, atomically: the
// file systems without RENAME_NOREPLACE get a hard link, which fails on an existing name too.
bool placeUnderNewName(const std::string& temp, const std::string& final) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(temp.c_str(), final.c_str()) != 0) return false;
    unlink(temp.c_str());
    return true;
}

// Clears the slot only while it holds `path`, so that a later file's registration stays.
void forgetOnSignal(const char* path) { signalTemp.compare_exchange_strong(path, nullptr); }

extern "C" void removeThenReraise(int signal) {
    if (const char* path = signalTemp.load()) unlink(path);
    // SA_RESETHAND gave the signal its default action back: it ends the process at the latest
    // when the handler returns.
    raise(signal);
}

}  // namespace

std::string finalTarget(const std::string& path) {
    std::string at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string to;
        if (!readLink(at, &to)) return {};
        at = to.starts_with('/') ? to : folderPart(at) + to;
    }
    errno = ELOOP;
    return {};
}

WholeFile::~WholeFile() { discard(); }

bool WholeFile::begin(const std::string& target, const char* ownTemp) {
    discard();
    final_ = finalTarget(target);
    if (final_.empty()) return false;
    if (final_.ends_with('/')) {
        errno = EISDIR;  // the name of a folder, whether there is one or not
        return false;
    }
    mode_t mode = 0;
    struct stat st {};
    if (lstat(final_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        mode = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = newFileMode();
    } else {
        return false;
    }
    if (ownTemp && final_ == target && folderPart(target).empty()) {
        temp_ = ownTemp;
        fd_ = io::openFile(ownTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    } else {
        const std::string name = final_.substr(folderPart(final_).size());
        temp_ = folderPart(final_) + "." + name.substr(0, kMaxStem) + ".XXXXXX";
        fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    }
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    removeOnSignal(temp_.c_str());
    if (fchmod(fd_, mode) != 0) {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    return true;
}

bool WholeFile::commit() { return publish(true); }

void removeLeftTemporaries(const char* file) {
    std::string prefix(1, '.');
    prefix.append(file, std::min(std::strlen(file), kMaxStem)).append(1, '.');
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && entry.is_regular_file(error))
            std::filesystem::remove(entry.path(), error);
    }
}

bool WholeFile::commitIfAbsent() { return publish(false); }

bool WholeFile::publish(bool replace) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    bool done = io::flushToDisk(fd_);
    int error = errno;
    if (close(std::exchange(fd_, -1)) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && !(replace ? rename(temp_.c_str(), final_.c_str()) == 0 : placeUnderNewName(temp_, final_))) {
        done = false;
        error = errno;
    }
    if (!done) {
        discard();
        errno = error;
        return false;
    }
    forgetOnSignal(temp_.c_str());
    temp_.clear();
    flushFolderOf(final_);
    return true;
}

void WholeFile::discard() {
    if (fd_ >= 0) close(std::exchange(fd_, -1));
    if (temp_.empty()) return;
    unlink(temp_.c_str());
    forgetOnSignal(temp_.c_str());
    temp_.clear();
}

void removeOnSignal(const char* path) { signalTemp.store(path); }

void installSignalCleanup() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeThenReraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace dbxfile
