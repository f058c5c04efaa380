// dbxtool's reading commands on directories of 10,000 to 1,000,000 stations, beside one
// sequential read of the same file. The folders are stations.h's; each command runs in this
// process, its output counted rather than shown.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbxtool/cli.h"
#include "stations.h"

namespace {

using namespace bench;

std::size_t recordsOf(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// Runs dbxtool with these arguments; fails the benchmark on an unexpected exit status.
void runCommand(benchmark::State& state, const std::vector<const char*>& arguments, int expected = 0) {
    std::size_t bytes = 0;
    std::string errors;
    dbxtool::Console console{[&](std::string_view text) { bytes += text.size(); },
                             [&](std::string_view text) { errors += text; },
                             []() -> std::optional<std::string> { return std::nullopt; }, false};
    std::vector<const char*> argv{"dbxtool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int status = dbxtool::run(static_cast<int>(argv.size()), argv.data(), console);
    if (status != expected) state.SkipWithError(("dbxtool failed: " + errors).c_str());
    benchmark::DoNotOptimize(bytes);
}

void BM_SequentialRead(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(readSequentially(dbxfile::kDatabase));
}

// The least an export to a file takes: one read of the directory and one write of as many
// bytes as the export gives, in the same 1 MB pieces, not flushed to disk (nor is the export).
void readPlusWriteOfExport(benchmark::State& state, std::vector<const char*> exportArguments, const char* file) {
    Workspace::get().use(recordsOf(state));
    runCommand(state, exportArguments);
    struct stat st {};
    const auto size = stat(file, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    const std::vector<char> piece(1 << 20, 'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(readSequentially(dbxfile::kDatabase));
        const int fd = open("limit.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t left = size; fd >= 0 && left > 0;) {
            const ssize_t n = write(fd, piece.data(), std::min(left, piece.size()));
            if (n <= 0) break;
            left -= static_cast<std::size_t>(n);
        }
        if (fd >= 0) close(fd);
    }
    unlink("limit.out");
    unlink(file);
}

void BM_ReadPlusWriteOfCsv(benchmark::State& state) {
    readPlusWriteOfExport(state, {"export", "stations.csv"}, "stations.csv");
}

void BM_ReadPlusWriteOfJson(benchmark::State& state) {
    readPlusWriteOfExport(state, {"export", "--format", "json", "stations.json"}, "stations.json");
}

// A name that about one station in twelve has, looked for in every field.
void BM_FindAnyField(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) runCommand(state, {"find", "*mustermann*"});
}

void BM_FindOneField(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) runCommand(state, {"find", "--field", "dok", "Z1?"});
}

// The generator's locators lie between JK and LR: a circle of 50 km around JO31 holds a few.
void BM_Near(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) runCommand(state, {"near", "JO31", "--km", "50"});
}

// The export's own work, its output counted and dropped.
void BM_ExportCsv(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) runCommand(state, {"export"});
}

void BM_ExportCsvToFile(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) runCommand(state, {"export", "stations.csv"});
    unlink("stations.csv");
}

void BM_ExportJsonToFile(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) runCommand(state, {"export", "--format", "json", "stations.json"});
    unlink("stations.json");
}

// The generated directories repeat about one callsign in a hundred: check reports them.
void BM_Check(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    for (auto _ : state) runCommand(state, {"check"}, 1);
}

// The directory's own export imported back: every row read, checked and matched to its
// station; nothing changes, so no byte is written. The export is made once, outside the timing.
void BM_ImportOwnExport(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    runCommand(state, {"export", "stations.csv"});
    for (auto _ : state) runCommand(state, {"import", "stations.csv"});
    unlink("stations.csv");
}

// The same export imported into a folder without a directory, which gets one made whole.
void BM_ImportIntoEmptyFolder(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    runCommand(state, {"export", "stations.csv"});
    mkdir("empty", 0755);
    for (auto _ : state) {
        runCommand(state, {"-C", "empty", "import", "../stations.csv"});  // -C moves this process there
        state.PauseTiming();
        unlink("quintara.dbx");
        if (chdir("..") != 0) state.SkipWithError("cannot leave the folder");
        state.ResumeTiming();
    }
    rmdir("empty");
    unlink("stations.csv");
}

void registerAll() {
    const std::pair<const char*, void (*)(benchmark::State&)> all[] = {
        {"BM_SequentialRead", BM_SequentialRead},
        {"BM_FindAnyField", BM_FindAnyField},
        {"BM_FindOneField", BM_FindOneField},
        {"BM_Near", BM_Near},
        {"BM_ExportCsv", BM_ExportCsv},
        {"BM_ReadPlusWriteOfCsv", BM_ReadPlusWriteOfCsv},
        {"BM_ExportCsvToFile", BM_ExportCsvToFile},
        {"BM_ReadPlusWriteOfJson", BM_ReadPlusWriteOfJson},
        {"BM_ExportJsonToFile", BM_ExportJsonToFile},
        {"BM_Check", BM_Check},
        {"BM_ImportOwnExport", BM_ImportOwnExport},
        {"BM_ImportIntoEmptyFolder", BM_ImportIntoEmptyFolder},
    };
    for (const auto& [name, run] : all)
        for (std::int64_t records : {10'000, 100'000, 1'000'000})
            benchmark::RegisterBenchmark(name, run)->Arg(records)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Workspace::get().remove();
    return 0;
}
