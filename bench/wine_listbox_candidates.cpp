// The system's own list box ("LISTBOX" of user32, not the program's class: nothing of the shim
// is linked here) filled with the lines of a national directory in each of the ways it could
// be, timed until the list is shown filled and then through a scroll to the middle and back:
//
//   sorted        LBS_SORT, one LB_ADDSTRING a line in file order
//   sorted-quiet  the same with redraw off during the fill and LB_INITSTORAGE first
//   presorted     no LBS_SORT: the lines sorted once here (the program's order), appended at
//                 the end with redraw off and LB_INITSTORAGE
//   ownerdata     LBS_NODATA | LBS_OWNERDRAWFIXED over the sorted lines: LB_SETCOUNT, and the
//                 rows in view painted in WM_DRAWITEM
//
// Usage: wine_listbox_candidates.exe [--slow-limit SECONDS] [N...]   (N: 10000 100000)
// A candidate whose fill took longer than the limit at one size is not run at the next, larger
// one; its row there gives a lower bound scaled by the number of lines.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codepage/codepage.h"

namespace {

const char* const givenNames[] = {"Anna", "Bernd", "Carla", "Dieter", "Eva", "Frank", "Gisela",
                                  "Hans", "Ilse", "Jürgen", "Karin", "Lothar", "Monika", "Norbert",
                                  "Olga", "Peter", "Renate", "Stefan", "Ute", "Walter"};
const char* const surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer",
                                "Wagner", "Becker", "Schulz", "Hoffmann", "Schäfer", "Koch",
                                "Bauer", "Richter", "Klein", "Wolf", "Schröder", "Neumann",
                                "Schwarz", "Zimmermann"};

// Windows-1252 from the UTF-8 of the names above (the file's own text is Windows-1252).
std::string ansi(const char* utf8) {
  wchar_t wide[64];
  char narrow[64];
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 64);
  WideCharToMultiByte(1252, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  return narrow;
}

// Lines as the program's list shows them: the callsign padded to 25, then the name; random
// callsigns in random (file) order.
std::vector<std::string> makeLines(size_t count) {
  std::mt19937 random(20270104);
  auto letter = [&] { return static_cast<char>('A' + random() % 26); };
  std::vector<std::string> lines;
  lines.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string call;
    call += letter();
    call += letter();
    call += static_cast<char>('0' + random() % 10);
    for (unsigned n = 1 + random() % 3; n > 0; --n)
      call += letter();
    call.resize(25, ' ');
    lines.push_back(call + ansi(givenNames[random() % 20]) + " " + ansi(surnames[random() % 20]));
  }
  return lines;
}

std::vector<std::string> sortedLines(std::vector<std::string> lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return codepage::compareAnsiNoCase(a, b) < 0;
  });
  return lines;
}

double now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void pumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

enum class Candidate { sorted, sortedQuiet, presorted, ownerData };

struct Candidates {
  Candidate kind;
  const char* name;
  DWORD style;
};

const Candidates candidates[] = {
    {Candidate::sorted, "sorted", LBS_SORT},
    {Candidate::sortedQuiet, "sorted-quiet", LBS_SORT},
    {Candidate::presorted, "presorted", 0},
    {Candidate::ownerData, "ownerdata", LBS_NODATA | LBS_OWNERDRAWFIXED},
};

const std::vector<std::string>* ownerDataLines = nullptr;  // what WM_DRAWITEM paints

LRESULT CALLBACK frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MEASUREITEM) {
    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    measure->itemHeight = static_cast<UINT>(metrics.tmHeight);
    return TRUE;
  }
  if (message == WM_DRAWITEM) {
    auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    bool selected = draw->itemState & ODS_SELECTED;
    FillRect(draw->hDC, &draw->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    if (ownerDataLines && draw->itemID < ownerDataLines->size()) {
      const std::string& line = (*ownerDataLines)[draw->itemID];
      SetBkMode(draw->hDC, TRANSPARENT);
      SetTextColor(draw->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      HGDIOBJ old = SelectObject(draw->hDC, GetStockObject(DEFAULT_GUI_FONT));
      TextOutA(draw->hDC, draw->rcItem.left + 2, draw->rcItem.top, line.data(),
               static_cast<int>(line.size()));
      SelectObject(draw->hDC, old);
    }
    if (draw->itemState & ODS_FOCUS)
      DrawFocusRect(draw->hDC, &draw->rcItem);
    return TRUE;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

struct Timing {
  double fill = -1;    // ms until shown filled; -1: not run
  double scroll = -1;  // ms for the scroll to the middle and back, each painted
  double bound = -1;   // when not run: the lower bound scaled from the smaller size
};

void fill(HWND list, Candidate kind, const std::vector<std::string>& fileOrder,
          const std::vector<std::string>& sorted) {
  auto add = [&](const std::vector<std::string>& lines, UINT message) {
    for (const std::string& line : lines)
      SendMessageA(list, message, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(line.c_str()));
  };
  auto quietly = [&](auto work) {
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LB_INITSTORAGE, fileOrder.size(), fileOrder.size() * 64);
    work();
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
  };
  switch (kind) {
  case Candidate::sorted:
    add(fileOrder, LB_ADDSTRING);
    break;
  case Candidate::sortedQuiet:
    quietly([&] { add(fileOrder, LB_ADDSTRING); });
    break;
  case Candidate::presorted:
    quietly([&] { add(sorted, LB_INSERTSTRING); });
    break;
  case Candidate::ownerData:
    ownerDataLines = &sorted;
    SendMessageA(list, LB_SETCOUNT, sorted.size(), 0);
    InvalidateRect(list, nullptr, TRUE);
    break;
  }
}

Timing run(HWND frame, const Candidates& candidate, const std::vector<std::string>& fileOrder) {
  Timing timing;
  double start = now();
  // The program sorts once for the two candidates without the system's sorting: it counts.
  std::vector<std::string> sorted;
  if (candidate.kind == Candidate::presorted || candidate.kind == Candidate::ownerData)
    sorted = sortedLines(fileOrder);
  RECT client;
  GetClientRect(frame, &client);
  HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", nullptr,
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | candidate.style, 0,
                              0, client.right, client.bottom, frame, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  fill(list, candidate.kind, fileOrder, sorted);
  UpdateWindow(list);
  GdiFlush();
  timing.fill = now() - start;

  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  if (count != static_cast<LRESULT>(fileOrder.size()))
    std::printf("%s: %ld lines in the list of %zu\n", candidate.name, static_cast<long>(count),
                fileOrder.size());
  pumpMessages();
  start = now();
  SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(count / 2), 0);
  UpdateWindow(list);
  SendMessageA(list, LB_SETTOPINDEX, 0, 0);
  UpdateWindow(list);
  GdiFlush();
  timing.scroll = now() - start;

  DestroyWindow(list);
  ownerDataLines = nullptr;
  pumpMessages();
  return timing;
}

HWND makeFrame() {
  WNDCLASSA frameClass{};
  frameClass.lpfnWndProc = frameProc;
  frameClass.hInstance = GetModuleHandleA(nullptr);
  frameClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  frameClass.lpszClassName = "ListBoxCandidates";
  RegisterClassA(&frameClass);
  HWND frame = CreateWindowExA(0, "ListBoxCandidates", "List box candidates", WS_OVERLAPPEDWINDOW,
                               40, 40, 520, 600, nullptr, nullptr, GetModuleHandleA(nullptr),
                               nullptr);
  ShowWindow(frame, SW_SHOWNORMAL);
  UpdateWindow(frame);
  pumpMessages();
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  double slowLimit = 20000;  // ms
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--slow-limit" && i + 1 < argc)
      slowLimit = std::atof(argv[++i]) * 1000;
    else
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  }
  if (sizes.empty())
    sizes = {10000, 100000};

  HWND frame = makeFrame();
  std::vector<std::vector<Timing>> timings(std::size(candidates));
  for (size_t s = 0; s < sizes.size(); ++s) {
    std::vector<std::string> lines = makeLines(sizes[s]);
    for (size_t c = 0; c < std::size(candidates); ++c) {
      Timing timing;
      if (s > 0 && timings[c][s - 1].fill > slowLimit)
        timing.bound = timings[c][s - 1].fill * static_cast<double>(sizes[s]) /
                       static_cast<double>(sizes[s - 1]);
      else
        timing = run(frame, candidates[c], lines);
      timings[c].push_back(timing);
    }
  }
  DestroyWindow(frame);

  std::printf("%-14s", "candidate");
  for (size_t size : sizes)
    std::printf("  %9zu fill  %7s", size, "scroll");
  std::printf("   (ms)\n");
  for (size_t c = 0; c < std::size(candidates); ++c) {
    std::printf("%-14s", candidates[c].name);
    for (const Timing& timing : timings[c]) {
      if (timing.fill >= 0)
        std::printf("  %14.0f  %7.1f", timing.fill, timing.scroll);
      else
        std::printf("  %13.0f+  %7s", timing.bound, "-");
    }
    std::printf("\n");
  }
  return 0;
}
