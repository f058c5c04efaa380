/*
 * Defines pread and pread64 for the whole test program, so reads made through them pass the watch
 * first and then go on to the next definition dlsym finds. A watch holds a device and inode, which
 * is why any descriptor open on the file matches.
 */
#include "read_watch.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>

namespace readwatch {

namespace {

struct Watch {
    bool armed = false;
    bool ran = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::function<void()> task;
};
Watch watch;

// The task, when `fd` is the watched file and it has not run yet.
void reached(int fd) {
    if (!watch.armed) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != watch.device || st.st_ino != watch.inode) return;
    watch.armed = false;  // before the task, which may read the file itself
    watch.ran = true;
    // Emptying watch.task before the call lets the task arm a new watch without destroying the
    // function that is running.
    std::exchange(watch.task, {})();
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void beforeFirstReadOf(const std::string& path, std::function<void()> task) {
    struct stat st {};
    // Clearing first means a path that cannot be looked up leaves nothing armed and ran() false.
    watch = Watch{};
    if (stat(path.c_str(), &st) != 0) return;
    watch = Watch{true, false, st.st_dev, st.st_ino, std::move(task)};
}

bool ran() { return watch.ran; }

}  // namespace readwatch

extern "C" {

ssize_t pread(int fd, void* to, size_t count, off_t at) {
    static auto next = readwatch::real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    readwatch::reached(fd);
    return next(fd, to, count, at);
}

ssize_t pread64(int fd, void* to, size_t count, off64_t at) {
    static auto next = readwatch::real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    readwatch::reached(fd);
    return next(fd, to, count, at);
}

}  // extern "C"
