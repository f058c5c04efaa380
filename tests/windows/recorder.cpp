// A stand-in program for the tests: writes its arguments, one a line, then a last line "end",
// into NAME.args beside itself (NAME being its own file name without ".exe"), whole or not at
// all, so that a test waiting for the file reads all of it.
#include <windows.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    std::string base(self, length);
    if (base.size() > 4 && _stricmp(base.c_str() + base.size() - 4, ".exe") == 0) base.resize(base.size() - 4);
    {
        std::ofstream out(base + ".args.tmp", std::ios::binary);
        for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
        out << "end\n";
    }
    return MoveFileExA((base + ".args.tmp").c_str(), (base + ".args").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
