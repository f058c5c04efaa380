// Filling and reading a list box of up to a million stations, through its messages, in a form
// made as the program makes its list form.
//
// The lines have the shape the program shows: the callsign left-aligned in 25 columns, then
// the operator's name.
#include "codepage/codepage.h"
#include "testing.h"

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

// --- The program's list form ---

// As resources/quintara.rc declares it: a form over the frame's client area holding the
// sorted list box, 283 x 64 dialog units.
constexpr int kList = 215;
const win16::DialogTemplate kListForm =
    win16::DialogTemplate(WS_POPUP | WS_CHILD | WS_VISIBLE, 15, 144, 285, 66)
        .add("listbox", kList, "", 1, 1, 283, 64, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT);

HWND frame() {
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
    return host;
}

HWND makeListForm() { return CreateDialogIndirect(win16::testInstance(), kListForm.get(), frame(), nullptr); }

// One line at a time, as the program adds the stations it reads.
void fill(HWND form, const std::vector<std::string>& lines) {
    for (const auto& line : lines) SendDlgItemMessage(form, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void destroy(HWND form) {
    DestroyWindow(form);
    win16::pumpMessages();
}

// --- Through the list box's messages ---

// One whole fill of the list per iteration, with the one refresh of scroll range and view
// after it; the heap the lines take is measured outside the timing.
void addStrings(benchmark::State& state, bool inOrder) {
    const auto input = stations(static_cast<std::size_t>(state.range(0)), inOrder);
    double bytesPerLine = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HWND form = makeListForm();
        win16::pumpMessages();
        const std::size_t heapBefore = heapInUse();
        state.ResumeTiming();
        fill(form, input);
        win16::pumpMessages();
        state.PauseTiming();
        bytesPerLine = static_cast<double>(heapInUse() - heapBefore) / static_cast<double>(input.size());
        destroy(form);
        state.ResumeTiming();
    }
    setLineRate(state, input.size());
    if (bytesPerLine > 0) state.counters["heap bytes/line"] = bytesPerLine;
}

// The stations in random order, as the directory holds them.
void BM_ListBoxAddString(benchmark::State& state) { addStrings(state, false); }
BENCHMARK(BM_ListBoxAddString)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same stations already in order.
void BM_ListBoxAddStringInOrder(benchmark::State& state) { addStrings(state, true); }
BENCHMARK(BM_ListBoxAddStringInOrder)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Reading every line by index through LB_GETTEXTLEN and LB_GETTEXT, as DlgDirSelect reads the
// chosen one.
void BM_ListBoxGetText(benchmark::State& state) {
    HWND form = makeListForm();
    fill(form, stations(static_cast<std::size_t>(state.range(0))));
    win16::pumpMessages();
    HWND list = GetDlgItem(form, kList);
    const auto count = static_cast<WPARAM>(SendMessage(list, LB_GETCOUNT, 0, 0));
    std::string line;
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (WPARAM i = 0; i < count; ++i) {
            line.resize(static_cast<std::size_t>(SendMessage(list, LB_GETTEXTLEN, i, 0)) + 1);
            bytes += static_cast<std::size_t>(SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data())));
        }
        benchmark::DoNotOptimize(bytes);
    }
    setLineRate(state, count);
    destroy(form);
}
BENCHMARK(BM_ListBoxGetText)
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

// One step of scrolling: a new top line and the view painted, anywhere in a million lines.
// A list form filled with a million random station lines, its messages handled.
HWND millionLineForm(std::mt19937& rng) {
    HWND form = makeListForm();
    std::vector<std::string> lines(1'000'000);
    for (auto& line : lines) line = randomStation(rng);
    fill(form, lines);
    win16::pumpMessages();
    return form;
}

void BM_ListBoxScroll(benchmark::State& state) {
    std::mt19937 rng(2);
    HWND form = millionLineForm(rng);
    HWND list = GetDlgItem(form, kList);
    for (auto _ : state) {
        SendMessage(list, LB_SETTOPINDEX, rng() % 999'990, 0);
        win16::paintNow(list);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    destroy(form);
}
BENCHMARK(BM_ListBoxScroll)->Unit(benchmark::kMicrosecond);

// A character typed in a million lines that no line begins with: every line is looked at.
void BM_ListBoxTypeAheadMiss(benchmark::State& state) {
    std::mt19937 rng(3);
    HWND form = millionLineForm(rng);
    HWND list = GetDlgItem(form, kList);
    for (auto _ : state) {
        win16::typeText(list, "~");
        win16::pumpMessages();
    }
    destroy(form);
}
BENCHMARK(BM_ListBoxTypeAheadMiss)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
