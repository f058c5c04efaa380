// The station directory's operations on directories of 10,000 to 1,000,000 records, each beside
// the least the disk work could take: one sequential read of the same files (and, for the
// deletion, one read plus one write of a copy).
//
// The folders and their files are stations.h's.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "database/dbx.h"
#include "dbxfile/testing.h"
#include "support/dbx_fixture.h"
#include "stations.h"
#include "testing.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

std::size_t recordsOf(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// --- The windows the operations reach: the database tests' ---

using dbxtest::freshListForm;
using dbxtest::setSuchtext;

LRESULT listCount() { return SendDlgItemMessage(lDlg, 215, LB_GETCOUNT, 0, 0); }

// Every message box answered with OK and remembered.
std::vector<std::string> boxes;

void answerBoxes() {
    win16::setMessageBoxHandler([](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
}

// Fails the benchmark when the operation showed other boxes than `expected`, one an iteration.
void checkBoxes(benchmark::State& state, const char* expected = nullptr) {
    for (const auto& text : boxes) {
        if (expected && text == expected) continue;
        state.SkipWithError(("unexpected message box: " + text).c_str());
        break;
    }
    boxes.clear();
}


double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// --- The limits ---

void BM_SequentialRead(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(readSequentially(dbxfile::kDatabase));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * recordsOf(state) * kRecord));
}

void BM_SequentialReadBoth(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) {
        benchmark::DoNotOptimize(readSequentially(dbxfile::kDatabase));
        benchmark::DoNotOptimize(readSequentially(dbxfile::kUpdate));
    }
}

void BM_ReadPlusWrite(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) {
        state.PauseTiming();
        unlink("copy.dbx");
        state.ResumeTiming();
        if (!readPlusWrite(dbxfile::kDatabase, "copy.dbx")) state.SkipWithError("the copy failed");
    }
    unlink("copy.dbx");
}

// --- Lookup and listing ---

// The lookups as a scan: without the callsign index the listing makes.
void BM_ReadDbxLastRecord(benchmark::State& state) {
    dbxfile::keepCallsignIndex(nullptr);
    const Directory& d = Workspace::get().use(recordsOf(state));
    setSuchtext(d.lastCall);
    for (auto _ : state) {
        if (readDbx() != 2) state.SkipWithError("the last record was not found");
    }
    checkBoxes(state);
}

void BM_ReadDbxNoHit(benchmark::State& state) {
    dbxfile::keepCallsignIndex(nullptr);
    Workspace::get().use(recordsOf(state));
    setSuchtext(kNoSuchCall);
    for (auto _ : state) {
        if (readDbx() != 1) state.SkipWithError("a station that is not stored was found");
    }
    checkBoxes(state, "Entry not found !");
}

// The lookups as the running program makes them: from the callsign index, made by one untimed
// lookup as the listing would make it.
void lookUpFromIndex(benchmark::State& state, const char* call, int expected) {
    dbxfile::keepCallsignIndex(dbxfile::kDatabase);
    setSuchtext(call);
    readDbx();
    if (!dbxfile::callsignIndexHolds()) state.SkipWithError("the index was not made");
    for (auto _ : state) {
        if (readDbx() != expected) state.SkipWithError("the lookup gave another result");
    }
    dbxfile::keepCallsignIndex(nullptr);
}

void BM_ReadDbxFromIndex(benchmark::State& state) {
    const Directory& d = Workspace::get().use(recordsOf(state));
    lookUpFromIndex(state, d.lastCall.c_str(), 2);
    checkBoxes(state);
}

void BM_ReadDbxFromIndexNoHit(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    lookUpFromIndex(state, kNoSuchCall, 1);
    checkBoxes(state, "Entry not found !");
}

// A lookup that makes the index anew, as the first one after another program's change does:
// beside BM_ReadDbxNoHit, what making the index adds to a walk.
void BM_ReadDbxMakingTheIndex(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    setSuchtext(kNoSuchCall);
    for (auto _ : state) {
        state.PauseTiming();
        dbxfile::keepCallsignIndex(nullptr);
        dbxfile::keepCallsignIndex(dbxfile::kDatabase);
        state.ResumeTiming();
        if (readDbx() != 1) state.SkipWithError("a station that is not stored was found");
    }
    dbxfile::keepCallsignIndex(nullptr);
    checkBoxes(state, "Entry not found !");
}

// The list command's whole work: the old list form destroyed, a fresh one made and filled, and
// the messages that follow handled. The first, untimed fill makes every timed destruction one
// of a full form.
void BM_LeseList(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    freshListForm();
    leseList();
    win16::pumpMessages();
    Clock::duration replace{}, fill{}, pump{};
    for (auto _ : state) {
        const auto start = Clock::now();
        freshListForm();
        const auto made = Clock::now();
        leseList();
        const auto filled = Clock::now();
        win16::pumpMessages();
        const auto done = Clock::now();
        replace += made - start;
        fill += filled - made;
        pump += done - filled;
        if (listCount() != static_cast<LRESULT>(recordsOf(state))) state.SkipWithError("the list is incomplete");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["replace form ms"] = milliseconds(replace) / n;
    state.counters["leseList ms"] = milliseconds(fill) / n;
    state.counters["pump ms"] = milliseconds(pump) / n;
    freshListForm();  // the next sizes start from an empty form
    win16::pumpMessages();
    checkBoxes(state);
}

// --- Changes ---

// The last record stored again under its callsign, in place; its note alternates, so that
// every iteration really changes the record.
void BM_EditDbxLastRecord(benchmark::State& state) {
    Directory& d = Workspace::get().use(recordsOf(state));
    d.changed = true;
    std::memcpy(&calldbx, d.lastRecord.data(), kRecord);
    bool odd = false;
    for (auto _ : state) {
        std::strcpy(calldbx.notiz, (odd = !odd) ? "edited" : "edited again");
        if (editDbx() != 1) state.SkipWithError("the record was not stored");
    }
    checkBoxes(state);
}

// Times `operation` on the pristine directory, put back before each iteration outside the
// timing; `prepare` runs there too.
template <typename Prepare, typename Operation>
void onPristine(benchmark::State& state, Directory& d, Prepare prepare, Operation operation, const char* failure) {
    for (auto _ : state) {
        state.PauseTiming();
        if (!Workspace::restore(d)) state.SkipWithError("the directory could not be restored");
        prepare();
        d.changed = true;
        state.ResumeTiming();
        if (!operation()) state.SkipWithError(failure);
    }
}

void BM_DeleteDbx(benchmark::State& state) {
    Directory& d = Workspace::get().use(recordsOf(state));
    onPristine(state, d, [&] { setSuchtext(d.lastCall); }, [] { return deleteDbx() == 1; }, "the deletion failed");
    checkBoxes(state);
}

// Gives the heap's free memory back and starts the peak of the resident set anew from its
// present size, so that what follows is measured by new pages alone.
void resetPeakResidentSet() {
    malloc_trim(0);
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// The growth of the resident set during one merge, in a child process so that nothing the
// benchmarks did before counts.
double mergePeakGrowthMegabytes() {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        resetPeakResidentSet();
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const bool merged = updateDbx() == 1;
        getrusage(RUSAGE_SELF, &after);
        const long growthKb = merged ? after.ru_maxrss - before.ru_maxrss : -1;
        const bool sent = write(channel[1], &growthKb, sizeof growthKb) == sizeof growthKb;
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    long growthKb = -1;
    if (child < 0 || read(channel[0], &growthKb, sizeof growthKb) != sizeof growthKb) growthKb = -1;
    close(channel[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return growthKb < 0 ? -1 : static_cast<double>(growthKb) / 1024.0;
}

void BM_UpdateDbx(benchmark::State& state) {
    Directory& d = Workspace::get().use(recordsOf(state));
    onPristine(state, d, [] {}, [] { return updateDbx() == 1; }, "the merge failed");
    Workspace::restore(d);
    d.changed = true;
    state.counters["peak RSS growth MB"] = mergePeakGrowthMegabytes();
    checkBoxes(state);
}

// The classic merge for comparison: every update record looked for by a scan from the front,
// one fread a record, and stored over the first hit or appended.
bool nestedScanMerge() {
    FILE* update = std::fopen(dbxfile::kUpdate, "rb");
    FILE* database = std::fopen(dbxfile::kDatabase, "r+b");
    bool ok = update && database;
    char wanted[kRecord], stored[kRecord];
    while (ok && std::fread(wanted, kRecord, 1, update) == 1) {
        const std::string_view call = dbxfile::callsignOf(wanted);
        std::fseek(database, 0, SEEK_SET);
        bool hit = false;
        while (!hit && std::fread(stored, kRecord, 1, database) == 1) hit = dbxfile::callsignOf(stored) == call;
        std::fseek(database, hit ? -static_cast<long>(kRecord) : 0, hit ? SEEK_CUR : SEEK_END);
        ok = std::fwrite(wanted, kRecord, 1, database) == 1;
    }
    if (database) ok = std::fflush(database) == 0 && fdatasync(fileno(database)) == 0 && ok;
    if (update) std::fclose(update);
    if (database) std::fclose(database);
    return ok;
}

void BM_NestedScanMerge(benchmark::State& state) {
    Directory& d = Workspace::get().use(recordsOf(state));
    onPristine(state, d, [] {}, nestedScanMerge, "the merge failed");
}

// --- Registration ---

constexpr std::size_t kSizes[] = {10'000, 100'000, 1'000'000};

// One registration a size; `iterations` fixes the count for the slow ones (0: the library's
// choice).
void add(const char* name, void (*run)(benchmark::State&), std::vector<std::pair<std::size_t, int>> plan) {
    for (const auto& [records, iterations] : plan) {
        auto* b = benchmark::RegisterBenchmark(name, run)->Arg(static_cast<int64_t>(records));
        b->Unit(benchmark::kMillisecond);
        if (iterations > 0) b->Iterations(iterations);
    }
}

std::vector<std::pair<std::size_t, int>> automatic() {
    std::vector<std::pair<std::size_t, int>> plan;
    for (std::size_t records : kSizes) plan.emplace_back(records, 0);
    return plan;
}

void registerAll() {
    add("BM_SequentialRead", BM_SequentialRead, automatic());
    add("BM_ReadDbxLastRecord", BM_ReadDbxLastRecord, automatic());
    add("BM_ReadDbxNoHit", BM_ReadDbxNoHit, automatic());
    add("BM_ReadDbxFromIndex", BM_ReadDbxFromIndex, automatic());
    add("BM_ReadDbxFromIndexNoHit", BM_ReadDbxFromIndexNoHit, automatic());
    add("BM_ReadDbxMakingTheIndex", BM_ReadDbxMakingTheIndex, automatic());
    add("BM_LeseList", BM_LeseList, {{10'000, 20}, {100'000, 5}, {1'000'000, 3}});
    add("BM_EditDbxLastRecord", BM_EditDbxLastRecord, automatic());
    add("BM_ReadPlusWrite", BM_ReadPlusWrite, {{10'000, 50}, {100'000, 20}, {1'000'000, 5}});
    add("BM_DeleteDbx", BM_DeleteDbx, {{10'000, 50}, {100'000, 20}, {1'000'000, 5}});
    add("BM_SequentialReadBoth", BM_SequentialReadBoth, automatic());
    add("BM_UpdateDbx", BM_UpdateDbx, {{10'000, 50}, {100'000, 20}, {1'000'000, 5}});
    add("BM_NestedScanMerge", BM_NestedScanMerge, {{10'000, 1}});  // quadratic: the smallest only
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    dbxtest::openWindows();  // the main window with its Picture button, and an empty list form
    win16::pumpMessages();
    answerBoxes();
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    win16::setMessageBoxHandler({});
    Workspace::get().remove();
    return 0;
}
