// Start-up to the first paint with a filled list, beside the listing alone, for directories
// of 10,000 and 1,000,000 stations.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "database/dbx.h"
#include "forms/forms.h"
#include "shell/call.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;

// A folder with a directory of `n` stations of the program's shape, the current directory
// while the benchmark runs.
class Folder {
public:
    explicit Folder(long n) {
        path_ = fs::temp_directory_path() / ("quintara-startup-" + std::to_string(getpid()) + "-" + std::to_string(n));
        fs::create_directories(path_);
        previous_ = fs::current_path();
        fs::current_path(path_);
        write(n);
    }
    ~Folder() {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

private:
    static void write(long n) {
        std::FILE* f = std::fopen(dbxfile::kDatabase, "wb");
        std::mt19937 rng(7);
        static const char* const prefixes[] = {"DL", "DK", "DJ", "DO", "OE", "HB9", "G", "M", "F", "PA", "K", "W"};
        static const char* const names[] = {"Erika Mustermann", "Hans Beispiel", "Anna Probe", "John Testcase"};
        dbx_elem r;
        for (long i = 0; i < n; ++i) {
            std::memset(&r, 0, sizeof r);
            std::snprintf(r.call, sizeof r.call, "%s%u%c%c%c", prefixes[rng() % 12], static_cast<unsigned>(rng() % 10),
                          'A' + static_cast<int>(rng() % 26), 'A' + static_cast<int>(rng() % 26),
                          'A' + static_cast<int>(rng() % 26));
            std::snprintf(r.name, sizeof r.name, "%s", names[rng() % 4]);
            std::snprintf(r.ort, sizeof r.ort, "Musterstadt %ld", i);
            std::fwrite(&r, sizeof r, 1, f);
        }
        std::fclose(f);
    }
    fs::path path_, previous_;
};

int answerEveryBox(HWND, const std::string&, const std::string&, UINT) { return IDOK; }

// The program starts; after its first start in this process the class is registered, as for
// a second instance.
void startProgram() {
    static HINSTANCE earlier = 0;
    HINSTANCE instance = win16::testInstance();
    InitProg(instance, earlier, const_cast<char*>(""), SW_SHOWNORMAL);
    earlier = instance;
    win16::pumpMessages(&dBox);
}

void closeProgram() {
    if (!IsWindow(hWndMain)) return;
    DestroyWindow(lDlg);
    DestroyWindow(hWndMain);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
    ReleaseDC(hWndMain, hdcmain);
}

// The program starts: window, card, forms, the list filled, and every message up to the paint
// of it handled.
void BM_StartUp(benchmark::State& state) {
    Folder folder(state.range(0));
    win16::setMessageBoxHandler(answerEveryBox);
    for (auto _ : state) {
        startProgram();
        state.PauseTiming();
        closeProgram();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUp)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The listing alone into a fresh list form of a running program.
void BM_LeseListAlone(benchmark::State& state) {
    Folder folder(state.range(0));
    win16::setMessageBoxHandler(answerEveryBox);
    startProgram();
    for (auto _ : state) {
        state.PauseTiming();
        DestroyWindow(lDlg);
        InitListDlg(hWndMain);
        win16::pumpMessages(&dBox);
        state.ResumeTiming();
        leseList();
    }
    closeProgram();
}
BENCHMARK(BM_LeseListAlone)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
