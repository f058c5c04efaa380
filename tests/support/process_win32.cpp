// Processes on Windows: the dbxtool program, and this test program again as a child
// (child_process.h), both started with CreateProcess.
#include <windows.h>

#include <cstdio>
#include <map>

#include "support/child_process.h"
#include "support/dbxtool_fixture.h"

namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

// One argument as CommandLineToArgvW takes it apart again: quoted, its quotes and the
// backslashes before them escaped.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

std::wstring thisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HANDLE inheritable(const wchar_t* path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts `program` with the arguments and these standard handles, which it inherits; the
// process's handle, nullptr when it did not start.
HANDLE start(const std::wstring& program, const std::vector<std::string>& arguments, HANDLE in, HANDLE out,
             HANDLE err, DWORD flags = 0) {
    std::wstring commandLine = quoted(program);
    for (const std::string& a : arguments) commandLine += L" " + quoted(wide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Under Wine on a loaded machine a start now and then fails at once; it is tried again a few
    // times, and a start that keeps failing is said with the system's error, so that a test
    // failing on it says why.
    for (int attempt = 1; !CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                          nullptr, &startup, &process);
         ++attempt) {
        if (attempt == 5) {
            std::fprintf(stderr, "CreateProcess of %ls failed: error %lu\n", program.c_str(), GetLastError());
            return nullptr;
        }
        Sleep(200);
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// The exit code, after at most `seconds`; nullopt when it had not ended by then, and it is
// ended.
std::optional<DWORD> waitFor(HANDLE process, int seconds) {
    std::optional<DWORD> code;
    if (WaitForSingleObject(process, static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        if (GetExitCodeProcess(process, &exitCode)) code = exitCode;
    } else {
        TerminateProcess(process, 124);
        WaitForSingleObject(process, INFINITE);
    }
    CloseHandle(process);
    return code;
}

std::map<std::string, dbxtest::ChildMain>& roles() {
    static std::map<std::string, dbxtest::ChildMain> all;
    return all;
}

}  // namespace

namespace dbxtooltest {

// Beside this test program, as the build puts them.
std::string programPath() {
    std::wstring path = thisProgram();
    path.erase(path.find_last_of(L"\\/") + 1);
    path += L"dbxtool.exe";
    const int length = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

Program startProgram(const std::vector<std::string>& arguments, const std::string& outPath,
                     const std::string& errPath, bool ownGroup) {
    const HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = inheritable(wide(outPath).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = errPath == outPath ? out : inheritable(wide(errPath).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE process = nullptr;
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE)
        process = start(wide(programPath()), arguments, in, out, err, ownGroup ? CREATE_NEW_PROCESS_GROUP : 0);
    else
        std::fprintf(stderr, "the standard files of %s could not be opened: error %lu\n", outPath.c_str(),
                     GetLastError());
    for (const HANDLE h : {in, out})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (err != out && err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return process;
}

Ended waitForProgram(Program program) {
    if (!program) return {};
    const std::optional<DWORD> code = waitFor(static_cast<HANDLE>(program), 60);
    return {code ? static_cast<int>(*code) : -1, 0};
}

void killProgram(Program program) { TerminateProcess(static_cast<HANDLE>(program), 137); }

}  // namespace dbxtooltest

namespace dbxtest {

ChildRole::ChildRole(const char* name, ChildMain main) { roles()[name] = main; }

std::optional<int> runAsChild(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "--child") return std::nullopt;
    const auto role = roles().find(argv[2]);
    if (role == roles().end()) return 125;
    return role->second(std::vector<std::string>(argv + 3, argv + argc));
}

void* startChild(const std::string& role, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"--child", role};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return start(thisProgram(), all, GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                 GetStdHandle(STD_ERROR_HANDLE));
}

std::string childOutcome(void* child, int seconds) {
    if (!child) return "not started";
    const std::optional<DWORD> code = waitFor(static_cast<HANDLE>(child), seconds);
    return code ? "exit " + std::to_string(*code) : "hung";
}

std::string uniqueName(const std::string& what) {
    static int made = 0;
    return "Local\\quintara-test-" + std::to_string(GetCurrentProcessId()) + "-" + what + "-" + std::to_string(++made);
}

NamedEvent::NamedEvent() : name_(uniqueName("event")), handle_(CreateEventA(nullptr, TRUE, FALSE, name_.c_str())) {}

NamedEvent::NamedEvent(const std::string& name)
    : name_(name), handle_(OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str())) {}

NamedEvent::~NamedEvent() {
    if (handle_) CloseHandle(handle_);
}

void NamedEvent::set() { SetEvent(handle_); }

void NamedEvent::wait() { WaitForSingleObject(handle_, INFINITE); }

bool NamedEvent::setBy(void* child) {
    const HANDLE both[] = {handle_, child};
    return child && WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
}

}  // namespace dbxtest
