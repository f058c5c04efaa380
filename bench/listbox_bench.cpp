// Filling and reading a list box of up to a million stations.
//
// The lines have the shape the program shows: the callsign left-aligned in 25 columns, then
// the operator's name.
#include "core/ansi.h"
#include "testing.h"
#include "user/linestore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::string randomStation(std::mt19937& rng) {
    static const char* const prefixes[] = {"DL", "DK", "DJ", "DO", "G",  "M",  "F",  "EA", "I",
                                           "OE", "HB9", "PA", "ON", "OZ", "SM", "LA", "OH", "SP",
                                           "OK", "HA", "K",  "W",  "N",  "AA", "VE", "JA", "VK"};
    static const char* const firsts[] = {"Erika",  "Max",    "Anna",     "Johannes", "Maria",
                                         "Peter",  "Ingrid", "Wolfgang", "Sophie",   "Olaf",
                                         "Hannah", "Jean",   "Giuseppe", "Margarethe"};
    static const char* const lasts[] = {"Mustermann", "Schmidt",      "Meyer",     "Dupont",
                                        "Rossi",      "Jansen",       "Andersson", "Kowalski",
                                        "Novak",      "Brandenburger", "Smith",    "Yamamoto"};
    std::string line = prefixes[rng() % std::size(prefixes)];
    line += static_cast<char>('0' + rng() % 10);
    for (unsigned n = 1 + rng() % 3; n > 0; --n) line += static_cast<char>('A' + rng() % 26);
    line.resize(25, ' ');
    line += firsts[rng() % std::size(firsts)];
    line += ' ';
    line += lasts[rng() % std::size(lasts)];
    return line;
}

// The same stations for every benchmark of a size, in random order unless asked otherwise.
std::vector<std::string> stations(std::size_t count, bool inOrder = false) {
    std::mt19937 rng(1);
    std::vector<std::string> lines(count);
    for (auto& line : lines) line = randomStation(rng);
    if (inOrder) {
        std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
            return codepage::compareAnsiNoCase(a, b) < 0;
        });
    }
    return lines;
}

std::size_t heapInUse() {
#if defined(__GLIBC__)
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks plus mmap'ed large ones
#else
    return 0;
#endif
}

void setLineRate(benchmark::State& state, std::size_t lines) {
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}

// --- The store on its own ---

// One whole fill of a sorted box per iteration; args: lines, whether they arrive in order.
void BM_LineStoreSortedFill(benchmark::State& state) {
    const auto input = stations(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    double bytesPerLine = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = heapInUse();
        win16::LineStore store;
        for (const auto& line : input) store.insertSorted(line);
        bytesPerLine = static_cast<double>(heapInUse() - heapBefore) / static_cast<double>(input.size());
        benchmark::DoNotOptimize(store.size());
    }
    setLineRate(state, input.size());
    if (bytesPerLine > 0) state.counters["heap bytes/line"] = bytesPerLine;
}
BENCHMARK(BM_LineStoreSortedFill)
    ->ArgNames({"lines", "inOrder"})
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Reading every line by index, as painting and LB_GETTEXT do.
void BM_LineStoreReadAll(benchmark::State& state) {
    win16::LineStore store;
    for (const auto& line : stations(static_cast<std::size_t>(state.range(0)))) store.insertSorted(line);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < store.size(); ++i) bytes += store.at(i).size();
        benchmark::DoNotOptimize(bytes);
    }
    setLineRate(state, store.size());
}
BENCHMARK(BM_LineStoreReadAll)
    ->ArgName("lines")
    ->Arg(10'000)->Arg(100'000)->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// The plain alternative for comparison: a sorted vector of strings, O(n) per insertion.
void BM_SortedVectorFill(benchmark::State& state) {
    const auto input = stations(static_cast<std::size_t>(state.range(0)));
    const auto less = [](const std::string& a, const std::string& b) {
        return codepage::compareAnsiNoCase(a, b) < 0;
    };
    double bytesPerLine = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = heapInUse();
        std::vector<std::string> lines;
        for (const auto& line : input)
            lines.insert(std::upper_bound(lines.begin(), lines.end(), line, less), line);
        bytesPerLine = static_cast<double>(heapInUse() - heapBefore) / static_cast<double>(input.size());
        benchmark::DoNotOptimize(lines.data());
    }
    setLineRate(state, input.size());
    if (bytesPerLine > 0) state.counters["heap bytes/line"] = bytesPerLine;
}
BENCHMARK(BM_SortedVectorFill)
    ->ArgName("lines")
    ->Arg(10'000)->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// --- Through the list box control (SendMessage LB_ADDSTRING) ---

// A list form's list box in a shown window, as the program has it.
HWND makeListBox() {
    static HWND host = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.hInstance = win16::testInstance();
        wc.lpszClassName = "BenchHost";
        RegisterClass(&wc);
        HWND h = CreateWindow("BenchHost", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                              win16::testInstance(), nullptr);
        win16::pumpMessages();
        return h;
    }();
    return CreateWindow("listbox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT, 2, 2,
                        566, 128, host, reinterpret_cast<HMENU>(215), win16::testInstance(), nullptr);
}

void BM_ListBoxAddString(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::mt19937 rng(1);
    std::vector<std::string> lines(n);
    for (auto& line : lines) line = randomStation(rng);
    for (auto _ : state) {
        state.PauseTiming();
        HWND list = makeListBox();
        state.ResumeTiming();
        for (const auto& line : lines) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        win16::pumpMessages();  // the one refresh of scroll range and view after the fill
        state.PauseTiming();
        DestroyWindow(list);
        win16::pumpMessages();
        state.ResumeTiming();
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListBoxAddString)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One step of scrolling: a new top line and the view painted, anywhere in a million lines.
void BM_ListBoxScroll(benchmark::State& state) {
    HWND list = makeListBox();
    std::mt19937 rng(2);
    for (int i = 0; i < 1'000'000; ++i) {
        std::string line = randomStation(rng);
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    win16::pumpMessages();
    for (auto _ : state) {
        SendMessage(list, LB_SETTOPINDEX, rng() % 999'990, 0);
        win16::paintNow(list);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListBoxScroll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
