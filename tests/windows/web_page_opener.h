// The program that opens web pages for the shell's open verb, set among the file types for a
// test's length and put back after it. Wine reads them from the machine's list alone, not from
// the user's as Windows does.
#pragma once

#include <windows.h>

#include <string>

class WebPageOpener {
public:
    explicit WebPageOpener(const std::string& program) {
        char previous[256] = {};
        LONG size = sizeof previous;
        hadType_ = RegQueryValueA(root_, kType, previous, &size) == ERROR_SUCCESS;
        previous_ = previous;
        RegSetValueA(root_, kType, REG_SZ, "QuintaraTest.htm", 0);
        const std::string command = "\"" + program + "\" \"%1\"";
        RegSetValueA(root_, "Software\\Classes\\QuintaraTest.htm\\shell\\open\\command", REG_SZ, command.c_str(), 0);
    }
    ~WebPageOpener() {
        RegDeleteTreeA(root_, "Software\\Classes\\QuintaraTest.htm");
        if (hadType_) RegSetValueA(root_, kType, REG_SZ, previous_.c_str(), 0);
        else RegDeleteTreeA(root_, kType);
    }
    WebPageOpener(const WebPageOpener&) = delete;
    WebPageOpener& operator=(const WebPageOpener&) = delete;

private:
    static constexpr const char* kType = "Software\\Classes\\.htm";
    static bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }
    HKEY root_ = underWine() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    bool hadType_ = false;
    std::string previous_;
};
