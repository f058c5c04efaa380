// Another instance of the program, played from the test: it holds the folder's lock, shared or
// exclusive, until told to let go.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace programtest {

#ifdef _WIN32
constexpr int LOCK_SH = 0, LOCK_EX = LOCKFILE_EXCLUSIVE_LOCK;

// Another instance, played by a handle of its own on the folder's lock file: Windows' locks
// belong to the handle they were taken through, so it holds the program off as another
// process's would, until told to let go.
class OtherInstance {
public:
    explicit OtherInstance(int operation) {
        lock_ = CreateFileA("quintara.lck", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                            FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED whole{};
        locked_ = lock_ != INVALID_HANDLE_VALUE &&
                  LockFileEx(lock_, static_cast<DWORD>(operation), 0, MAXDWORD, MAXDWORD, &whole) != 0;
    }
    ~OtherInstance() { letGo(); }
    OtherInstance(const OtherInstance&) = delete;
    OtherInstance& operator=(const OtherInstance&) = delete;
    bool locked() const { return locked_; }
    void letGo() {
        if (lock_ != INVALID_HANDLE_VALUE) CloseHandle(lock_);
        lock_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE lock_ = INVALID_HANDLE_VALUE;
    bool locked_ = false;
};
#else
// Another instance, played by a child process, holding the folder's lock until told to let go.
class OtherInstance {
public:
    explicit OtherInstance(int operation) {
        int ready[2], stop[2];
        if (pipe(ready) != 0 || pipe(stop) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {  // only async-signal-safe calls from here on
            alarm(60);
            close(ready[0]);
            close(stop[1]);
            int folder = open("quintara.lck", O_RDWR | O_CREAT, 0644);
            char byte = folder >= 0 && flock(folder, operation) == 0 ? 1 : 0;
            if (write(ready[1], &byte, 1) != 1 || read(stop[0], &byte, 1) < 0) _exit(1);
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        char byte = 0;
        locked_ = pid_ > 0 && read(ready[0], &byte, 1) == 1 && byte == 1;
        close(ready[0]);
    }
    ~OtherInstance() {
        letGo();
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    OtherInstance(const OtherInstance&) = delete;
    OtherInstance& operator=(const OtherInstance&) = delete;
    bool locked() const { return locked_; }
    void letGo() {
        if (stop_ >= 0) close(stop_);  // end of file tells the child
        stop_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool locked_ = false;
};

#endif

}  // namespace programtest
