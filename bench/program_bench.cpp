// program_bench: the program at national scale, as whole processes beside `dbxtool list` of the
// same folder, which reads the same directory and sorts the same lines.
//
//   program_bench [--records N]... [--runs K] [--folder DIR]
//
// For each size (100,000 and 1,000,000 unless given; 4,902,930 is the largest directory the
// record offsets reach) a generated directory with an update file of 10,000 stations is made in
// a temporary folder (or in DIR, when given, which is then left in place), and in turns:
//   list:   `dbxtool list`, its output thrown away, start to exit;
//   start:  the program from its start until it is idle with the list filled: it has read the
//           directory through and closed it, and then used no processor time for 150 ms; the
//           time is that of its last processor time used; its resident memory then, and its
//           processor time beside that of `list` (less moved by other processes' turns);
//   refill: the program, started as above, merges the update file (Database, Update), and the
//           time runs from the "Update successful !" box answered to the fresh list filled and
//           every message handled; the first card lookup after the start, and the resident
//           memory at idle, when the merge is done and after the refill. The directory is put
//           back before each run.
// The ratios are the medians of each run's time over the `list` run just before it. At the
// largest size, where nothing can be appended, the update stores 10,000 stored stations again.
// The refill runs this program again as `program_bench --refill LASTCALL` in the folder: the
// program's own start-up and commands, driven through the layer's test seams.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/dbx.h"
#include "processes.h"
#include "resources/resource.h"
#include "shell/call.h"
#include "stations.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kRefill = "--refill";

double millisecondsSince(Clock::time_point began) {
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

struct ProcessTime {
    double ms = 0;     // start to exit
    double cpuMs = 0;  // the processor time it used
};

ProcessTime timeProcess(const std::vector<std::string>& words) {
    const auto began = Clock::now();
    const pid_t pid = bench::start(words);
    rusage used{};
    wait4(pid, nullptr, 0, &used);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {millisecondsSince(began), ms(used.ru_utime) + ms(used.ru_stime)};
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct RefillRun {
    double lookupMs = 0, refillMs = 0, idleMb = 0, refilledMb = 0, mergedMb = 0;
};

// The refill, in a process of its own that prints its four figures.
RefillRun timeRefill(const std::string& self, const std::string& lastCall) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t pid = bench::start({self, kRefill, lastCall}, true, pipeEnds[1]);
    close(pipeEnds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    waitpid(pid, nullptr, 0);
    RefillRun run;
    std::istringstream(out) >> run.lookupMs >> run.refillMs >> run.idleMb >> run.refilledMb >> run.mergedMb;
    return run;
}

void pumpUntilIdle() {
    win16::pumpMessages([](MSG* msg) { return OfferToForm(msg); });
}

// The program's start-up, its first card lookup, and the refill after an update.
int refillProcess(const char* lastCall) {
    Clock::time_point answered;
    double mergedMb = 0;
    win16::setMessageBoxHandler([&](HWND, const std::string&, const std::string&, UINT) {
        mergedMb = residentMegabytes();
        answered = Clock::now();
        return IDOK;
    });
    if (!InitProg(win16::testInstance(), 0, const_cast<char*>(""), SW_SHOWNORMAL)) return 1;
    pumpUntilIdle();
    const double idleMb = residentMegabytes();
    std::snprintf(suchtext, sizeof suchtext, "%s", lastCall);
    const auto looking = Clock::now();
    readDbx();
    const double lookupMs = millisecondsSince(looking);
    win16::chooseMenuItem(hWndMain, IDM_UPDATE);
    pumpUntilIdle();
    const double refillMs = millisecondsSince(answered);
    std::printf("%.3f %.1f %.1f %.1f %.1f\n", lookupMs, refillMs, idleMb, residentMegabytes(), mergedMb);
    return 0;
}

// At the largest size no station can be appended, so the update there stores 10,000 of the
// directory's own stations again, each with its name changed.
void makeUpdateOfStoredStations(std::size_t records) {
    const int directory = open(bench::kPristine, O_RDONLY);
    std::FILE* update = std::fopen(dbxfile::kUpdate, "wb");
    char record[dbxfile::kRecordSize];
    const std::size_t step = records / bench::kUpdateRecords;
    for (std::size_t i = 0; i < bench::kUpdateRecords && directory >= 0 && update; ++i) {
        if (pread(directory, record, sizeof record, static_cast<off_t>(i * step * sizeof record)) != sizeof record) break;
        record[dbxfile::kName.offset] = record[dbxfile::kName.offset] == 'Z' ? 'Y' : 'Z';
        std::fwrite(record, sizeof record, 1, update);
    }
    if (update) std::fclose(update);
    if (directory >= 0) close(directory);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kRefill) == 0) return refillProcess(argv[2]);
    std::vector<std::size_t> sizes;
    int runs = 5;
    std::string folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--records") sizes.push_back(std::stoul(value));
        else if (flag == "--runs") runs = std::max(1, std::stoi(value));
        else if (flag == "--folder") folder = value;
    }
    if (sizes.empty()) sizes = {100'000, 1'000'000};
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string dbxtool = (bin / "dbxtool").string(), program = (bin / "quintara").string();

    std::printf("%-10s %9s %9s %6s %9s %6s %9s %8s %8s %8s %9s %9s\n", "stations", "list ms", "start ms", "ratio",
                "refill ms", "ratio", "lookup ms", "idle MB", "start MB", "merge MB", "refill MB", "cpu ratio");
    for (const std::size_t records : sizes) {
        bench::Directory& directory = bench::Workspace::get(folder).use(records);
        if (records + bench::kUpdateRecords > static_cast<std::size_t>(dbxfile::kLargestWhole) / dbxfile::kRecordSize)
            makeUpdateOfStoredStations(records);
        std::vector<double> lists, starts, startMb, refills, lookups, idleMb, refillMb, mergedMb, startRatios,
            refillRatios, cpuRatios;
        for (int run = 0; run < runs; ++run) {
            bench::Workspace::restore(directory);  // the update of the run before undone
            timeProcess({"cat", dbxfile::kDatabase});  // the directory back in the page cache
            const ProcessTime listed = timeProcess({dbxtool, "list"});
            lists.push_back(listed.ms);
            const bench::ProgramRun started = bench::runProgramToIdle(program);
            starts.push_back(started.ms);
            startRatios.push_back(started.ms / listed.ms);
            cpuRatios.push_back(started.cpuMs / listed.cpuMs);
            startMb.push_back(started.residentMb);
            const RefillRun refilled = timeRefill(self, directory.lastCall);
            directory.changed = true;
            lookups.push_back(refilled.lookupMs);
            refills.push_back(refilled.refillMs);
            refillRatios.push_back(refilled.refillMs / lists.back());
            idleMb.push_back(refilled.idleMb);
            refillMb.push_back(refilled.refilledMb);
            mergedMb.push_back(refilled.mergedMb);
        }
        std::printf("%-10zu %9.1f %9.1f %6.2f %9.1f %6.2f %9.2f %8.1f %8.1f %8.1f %9.1f %9.2f\n", records,
                    median(lists), median(starts), median(startRatios), median(refills), median(refillRatios),
                    median(lookups), median(idleMb), median(startMb), median(mergedMb), median(refillMb),
                    median(cpuRatios));
        std::fflush(stdout);
    }
    return 0;
}
