// program_wine_bench: the Windows build's program in its own process, its windows on the display,
// timed from a command until the program is idle again with the list filled and painted.
//
//   wine program_wine_bench.exe [RUNS]      (in a folder holding quintara.dbx and quintara.upd)
//
// Rows: the start (InitProg, which reads the directory into the list form), the refill alone
// (what each change does after its file work: a new list form filled), a save of a new
// station from the edit form, its deletion (the question answered Yes), and the update merge of
// quintara.upd (its message answered): each of the last three destroys the list form and fills a
// new one. The time of a row ends with the last message the program handled, its repaint. The
// update file is put back before each update; the runs' saves and deletions leave the directory
// as it was.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/dbx.h"
#include "forms/forms.h"
#include "resources/resource.h"
#include "shell/call.h"
#include "testing.h"

namespace {

using Clock = std::chrono::steady_clock;

// Handles everything pending, as the program's loop would; returns the milliseconds from
// `began` to the last message handled.
double untilIdle(Clock::time_point began) {
    Clock::time_point last = began;
    win16::pumpMessages([&last](MSG* msg) {
        last = Clock::now();
        return OfferToForm(msg) != FALSE;
    });
    return std::chrono::duration<double, std::milli>(last - began).count();
}

double command(UINT id) {
    const auto began = Clock::now();
    SendMessage(hWndMain, WM_COMMAND, id, 0);
    return untilIdle(began);
}

double saveNew(const char* call) {
    InitEditDlg(hWndMain);
    untilIdle(Clock::now());
    SetDlgItemText(dBox, IDC_CALL, call);
    SetDlgItemText(dBox, IDC_NAME, "Benchmark Station");
    const auto began = Clock::now();
    SendMessage(dBox, WM_COMMAND, IDC_EDITOK, 0);
    return untilIdle(began);
}

double deleteStation(const char* call) {
    std::snprintf(suchtext, sizeof suchtext, "%s", call);
    return command(IDM_DELETE);
}

// What each of them does after its file work: a fresh list form, filled from the directory.
double refill() {
    const auto began = Clock::now();
    DestroyWindow(lDlg);
    InitListDlg(hWndMain);
    leseList();
    ZurueckZurSuche();
    return untilIdle(began);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void row(const char* name, const std::vector<double>& times) {
    std::printf("%-32s %8.2f s   (runs:", name, median(times) / 1000);
    for (double t : times) std::printf(" %.2f", t / 1000);
    std::printf(")\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    namespace fs = std::filesystem;
    const bool update = fs::exists("quintara.upd");
    if (update) {
        fs::remove("bench-update.upd");
        fs::copy_file("quintara.upd", "bench-update.upd");
    }
    win16::setMessageBoxHandler([](HWND, const std::string&, const std::string&, UINT type) {
        return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    });

    const auto began = Clock::now();
    if (!InitProg(win16::testInstance(), 0, const_cast<char*>(""), SW_SHOWNORMAL)) return 1;
    row("program, start to idle", {untilIdle(began)});
    std::vector<double> refills, saves, deletions, updates;
    for (int run = 0; run < runs; ++run) refills.push_back(refill());
    row("the list refilled alone", refills);
    for (int run = 0; run < runs; ++run) {
        saves.push_back(saveNew("ZZ9BENCH"));
        deletions.push_back(deleteStation("ZZ9BENCH"));
    }
    row("save to list refilled", saves);
    row("delete to list refilled", deletions);
    if (update) {
        for (int run = 0; run < runs; ++run) {
            fs::remove("quintara.upd");
            fs::copy_file("bench-update.upd", "quintara.upd");
            updates.push_back(command(IDM_UPDATE));
        }
        row("update to list refilled", updates);
    }
    DestroyWindow(lDlg);
    DestroyWindow(hWndMain);
    return 0;
}
