#include "kill_points.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace killpoints {

namespace {

bool armed = false;
bool failing = false;  // failFrom: calls from dieAt on fail instead of killing
long dieAt = 0;
Death how = Death::BeforeTheCall;
std::string calls;

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

[[noreturn]] void die() {
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

// What a call does: what it was asked, its first part and then the process dies, or nothing
// but fail.
enum class Act { Go, FirstPartThenDie, Fail };

// Counts one call, and says what it does; dies here, before the call, when this is the one.
Act reached(char kind) {
    if (!armed) return Act::Go;
    calls += kind;
    const long number = static_cast<long>(calls.size());
    if (failing) return number >= dieAt && (kind == 'w' || kind == 's') ? Act::Fail : Act::Go;
    if (number != dieAt) return Act::Go;
    if (how == Death::BeforeTheCall || kind != 'w') die();
    return Act::FirstPartThenDie;
}

// A call that fails as a disk's input/output error.
int failed() {
    errno = EIO;
    return -1;
}

// Half of the bytes and then some, so that the cut falls inside a record, but at a boundary of
// the file's 512-byte sectors: a process that dies inside a write leaves whole pages of it
// written, and never less than a sector. A write within one sector is cut before it begins.
std::size_t firstPart(std::size_t count, off_t at) {
    const off_t middle = at + static_cast<off_t>(count / 2 + 7 < count ? count / 2 + 7 : count);
    const off_t cut = middle / 512 * 512;
    return cut > at ? static_cast<std::size_t>(cut - at) : 0;
}

}  // namespace

void arm(long at, Death death) {
    calls.clear();
    calls.reserve(1 << 16);
    dieAt = at;
    how = death;
    failing = false;
    armed = true;
}

void failFrom(long at) {
    arm(at, Death::BeforeTheCall);
    failing = true;
}

std::string disarm() {
    armed = false;
    failing = false;
    return calls;
}

}  // namespace killpoints

using killpoints::Act;
using killpoints::die;
using killpoints::failed;
using killpoints::firstPart;
using killpoints::reached;
using killpoints::real;

extern "C" {

ssize_t write(int fd, const void* data, size_t count) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    const Act act = fd > 2 ? reached('w') : Act::Go;
    if (act == Act::Fail) return failed();
    if (act == Act::FirstPartThenDie) {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        next(fd, data, firstPart(count, at < 0 ? 0 : at));
        die();
    }
    return next(fd, data, count);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t at) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const Act act = reached('w');
    if (act == Act::Fail) return failed();
    if (act == Act::FirstPartThenDie) {
        next(fd, data, firstPart(count, at), at);
        die();
    }
    return next(fd, data, count, at);
}

int fdatasync(int fd) {
    static auto next = real<int (*)(int)>("fdatasync");
    if (reached('s') == Act::Fail) return failed();
    return next(fd);
}

int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
    if (reached('s') == Act::Fail) return failed();
    return next(fd);
}

int ftruncate(int fd, off_t length) {
    static auto next = real<int (*)(int, off_t)>("ftruncate");
    reached('t');
    return next(fd, length);
}

int rename(const char* from, const char* to) noexcept {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    reached('r');
    return next(from, to);
}

int unlink(const char* path) noexcept {
    static auto next = real<int (*)(const char*)>("unlink");
    reached('u');
    return next(path);
}

}  // extern "C"
