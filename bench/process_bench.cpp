// process_bench: what a user sees. Each operation runs as a whole process, as a shell starts it,
// on a generated directory in the page cache, beside `cat` of the same file in the same run:
// dbxtool's commands, and the program from its start until it is idle with the list filled.
//
//   process_bench [--records N] [--runs K] [--only NAME]...   (--only: the operations whose names hold NAME)
//
// The runs of an operation and of `cat` take turns, so that a noisy machine weighs on both
// alike; the table gives each one's median and its ratio to cat's median. The commands that
// change the directory are also set beside the least their file work could take, a limit timed
// in the same turns:
//   merge:  `cat quintara.dbx quintara.upd`, one read of both files;
//   delete: one read of the directory and one write of it to a new file, flushed to disk with
//           the folder (this program run as `process_bench --read-write FROM TO`);
//   import: `cat export.csv`, one read of the CSV, plus the delete's limit; its --dry-run too;
//   import-licences: `unzip -p` of the weekly archive for the import of it into an empty folder,
//           and one read of the directory that import made for a day's changes merged into it.
// The licence archives (a generated weekly one of 1.5 million licences, half of them active, and
// a daily one of 5,000 changes) are made in the folder licences/ when those rows are asked for;
// so are two archives of one licence with 0.5 and 8 million AM records, whose imports should
// take the same memory. The licence rows also give the peak resident set of one more, untimed
// run (this program run as `process_bench --peak-of FILE COMMAND...`, a small process that
// starts the command and writes its peak in KiB to FILE: a child forked from this large one
// would count this one's pages as its own).
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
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
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "processes.h"
#include "stations.h"
#include "support/licence_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    std::size_t records = 1'000'000;
    int runs = 7;
    std::vector<std::string> only;  // empty: every operation
};

constexpr const char* kReadWrite = "--read-write";
constexpr const char* kPeakOf = "--peak-of";
constexpr const char* kPeakFile = "peak.txt";
constexpr const char* kLimitCopy = "limit.dbx";
constexpr std::size_t kCopyBlock = 1 << 20;

// The delete's limit, as a process of its own: `from` read once in 1 MB blocks into a
// page-aligned buffer and written to the new file `to`, which is flushed to disk, and then the
// folder, as a rewrite that renames its copy into place must at least do.
int readPlusWriteProcess(const char* from, const char* to) {
    void* block = nullptr;
    if (posix_memalign(&block, 4096, kCopyBlock) != 0) return 1;
    const int in = open(from, O_RDONLY);
    const int out = open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t n; ok && (n = read(in, block, kCopyBlock)) > 0;)
        ok = write(out, block, static_cast<std::size_t>(n)) == n;
    ok = ok && fdatasync(out) == 0;
    const int folder = open(".", O_RDONLY | O_DIRECTORY);
    ok = ok && folder >= 0 && fsync(folder) == 0;
    for (const int fd : {in, out, folder})
        if (fd >= 0) close(fd);
    std::free(block);
    return ok ? 0 : 1;
}

// The launcher of `--peak-of FILE COMMAND...`: the command's peak resident set, in KiB, into FILE.
int peakOfProcess(const char* file, char** command) {
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage used{};
    if (pid < 0 || wait4(pid, &status, 0, &used) != pid) return 1;
    std::ofstream(file) << used.ru_maxrss << '\n';
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Milliseconds from start to exit.
double timeProcess(const std::vector<std::string>& words) {
    const auto began = Clock::now();
    const pid_t pid = bench::start(words);
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// A list of `count` stored callsigns spread evenly over the directory, the last station's last,
// one a line, as `show --from` reads it.
void writeCallsignList(const char* path, std::size_t records, std::size_t count) {
    const int directory = open(dbxfile::kDatabase, O_RDONLY);
    std::ofstream list(path);
    char call[dbxfile::kCall.capacity] = {};
    for (std::size_t i = 1; i <= count; ++i) {
        const std::size_t record = records - 1 - (count - i) * (records / count);
        if (pread(directory, call, sizeof call, static_cast<off_t>(record * dbxfile::kRecordSize)) > 0)
            list << std::string(call, strnlen(call, sizeof call)) << '\n';
    }
    close(directory);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Operation {
    std::string name;
    std::function<double()> run;   // one timed run, in milliseconds
    std::function<void()> before;  // untimed: puts the folder back as it was
    std::function<double()> limit = nullptr;  // one timed run of the least its file work takes
    std::vector<std::string> peakOf = {};     // the command whose peak memory the row gives
};

// The folder of the import-licences rows: the archives, and the directory the weekly one makes,
// kept as licences/weekly.dbx to be put back before each daily run.
struct LicenceFolder {
    static constexpr const char* kFolder = "licences";
    static constexpr const char* kWeekly = "l_amat.zip";
    static constexpr const char* kDaily = "l_am_tue.zip";
    static constexpr const char* kMade = "licences/weekly.dbx";
    std::string dbxtool;
    bool ready = false;

    std::string path(const char* name) const { return std::string(kFolder) + "/" + name; }
    // Every file the tool leaves in the folder, the archives and the kept directory aside.
    void empty() const {
        for (const char* name : {dbxfile::kDatabase, dbxfile::kUpdate, dbxfile::kJournal})
            std::remove(path(name).c_str());
    }
    void make() {
        if (ready) return;
        ready = true;
        std::printf("Making the licence archives...\n");
        fs::create_directories(kFolder);
        if (!dbxtest::writeGeneratedArchive(path(kWeekly), 1'500'000) ||
            !dbxtest::writeGeneratedDaily(path(kDaily), 1'500'000, 5'000)) {
            std::perror(kFolder);
            std::exit(1);
        }
        empty();
        timeProcess({dbxtool, "-C", kFolder, "import-licences", kWeekly});
        bench::copyFile(path(dbxfile::kDatabase).c_str(), kMade);
    }
    void beforeWeekly() {
        make();
        empty();
    }
    void beforeDaily() {
        make();
        empty();
        bench::copyFile(kMade, path(dbxfile::kDatabase).c_str());
    }
    // The archive of one licence with this many AM records, made the first time.
    static std::string oneLicence(std::size_t amRecords) { return "one_licence_" + std::to_string(amRecords) + ".zip"; }
    void beforeOneLicence(std::size_t amRecords) const {
        fs::create_directories(kFolder);
        const std::string archive = path(oneLicence(amRecords).c_str());
        if (!fs::exists(archive) && !dbxtest::writeArchiveOfOneLicence(archive, amRecords)) {
            std::perror(archive.c_str());
            std::exit(1);
        }
        empty();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kReadWrite) == 0) return readPlusWriteProcess(argv[2], argv[3]);
    if (argc > 3 && std::strcmp(argv[1], kPeakOf) == 0) return peakOfProcess(argv[2], argv + 3);
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--records") options.records = std::stoul(value);
        else if (flag == "--runs") options.runs = std::max(1, std::stoi(value));
        else if (flag == "--only") options.only.push_back(value);
    }
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const std::string dbxtool = (bin / "dbxtool").string(), program = (bin / "quintara").string();

    std::printf("Making a directory of %zu stations...\n", options.records);
    bench::Workspace& workspace = bench::Workspace::get();
    bench::Directory& directory = workspace.use(options.records);
    const std::string restoreFrom = fs::absolute(bench::kPristine).string();
    auto restore = [&] { bench::copyFile(restoreFrom.c_str(), dbxfile::kDatabase); };
    timeProcess({dbxtool, "export", "--format", "csv", "export.csv"});
    writeCallsignList("calls.txt", options.records, std::min<std::size_t>(10'000, options.records));
    auto tool = [&](std::vector<std::string> words) {
        words.insert(words.begin(), dbxtool);
        return [words] { return timeProcess(words); };
    };
    auto toolWords = [&](std::vector<std::string> words) {
        words.insert(words.begin(), dbxtool);
        return words;
    };

    const std::string self = fs::canonical("/proc/self/exe").string();
    auto readPlusWrite = [self] {
        std::remove(kLimitCopy);  // untimed: the copy is made anew, as the deletion's is
        return timeProcess({self, kReadWrite, dbxfile::kDatabase, kLimitCopy});
    };
    auto readBoth = [] { return timeProcess({"cat", dbxfile::kDatabase, dbxfile::kUpdate}); };
    auto readCsvPlusWrite = [readPlusWrite] { return timeProcess({"cat", "export.csv"}) + readPlusWrite(); };

    LicenceFolder licences{dbxtool};
    auto readLicenceDirectory = [&] { return timeProcess({"cat", licences.path(dbxfile::kDatabase)}); };

    std::vector<Operation> operations = {
        {"show, hit at the end", tool({"show", directory.lastCall}), nullptr},
        {"show, miss", tool({"show", bench::kNoSuchCall}), nullptr},
        {"show --from 10,000 callsigns", tool({"show", "--from", "calls.txt"}), nullptr},
        {"find '*m\xC3\xBCller*'", tool({"find", "*m\xC3\xBCller*"}), nullptr},
        {"find --field dok", tool({"find", "--field", "dok", "A01"}), nullptr},
        {"near --km 50", tool({"near", "--km", "50", "JO62QM"}), nullptr},
        {"export csv", tool({"export", "--format", "csv"}), nullptr},  // to standard output, thrown away
        {"check", tool({"check"}), nullptr},
        {"list", tool({"list"}), nullptr},
        {"duplicates", tool({"duplicates"}), nullptr},
        {"birthdays --days 30", tool({"birthdays", "--days", "30", "--today", "19.12.2026"}), nullptr},
        {"birthdays --month 5", tool({"birthdays", "--month", "5", "--today", "19.12.2026"}), nullptr},
        {"export scp", tool({"export", "--format", "scp"}), nullptr},
        {"export callhistory", tool({"export", "--format", "callhistory"}), nullptr},
        {"merge of 10,000 updates", tool({"merge"}), restore, readBoth},
        {"delete one station", tool({"delete", "--yes", directory.lastCall}), restore, readPlusWrite},
        {"import of its own export", tool({"import", "export.csv"}), restore, readCsvPlusWrite},
        {"import --dry-run of its export", tool({"import", "--dry-run", "export.csv"}), nullptr, readCsvPlusWrite},
        {"the program, start to idle", [&] { return bench::runProgramToIdle(program).ms; }, nullptr},
        {"import-licences, weekly", tool({"-C", LicenceFolder::kFolder, "import-licences", LicenceFolder::kWeekly}),
         [&] { licences.beforeWeekly(); }, [&] { return timeProcess({"unzip", "-p", licences.path(LicenceFolder::kWeekly)}); },
         toolWords({"-C", LicenceFolder::kFolder, "import-licences", LicenceFolder::kWeekly})},
        {"import-licences, daily", tool({"-C", LicenceFolder::kFolder, "import-licences", LicenceFolder::kDaily}),
         [&] { licences.beforeDaily(); }, readLicenceDirectory},
        {"import-licences, daily upd", tool({"-C", LicenceFolder::kFolder, "import-licences", "--update-file",
                                              LicenceFolder::kDaily}),
         [&] { licences.beforeDaily(); }, readLicenceDirectory},
    };
    for (const auto& [amRecords, named] : {std::pair<std::size_t, const char*>{500'000, "0.5M"}, {8'000'000, "8M"}}) {
        const std::vector<std::string> words = toolWords({"-C", LicenceFolder::kFolder, "import-licences",
                                                          LicenceFolder::oneLicence(amRecords)});
        const std::string archive = licences.path(LicenceFolder::oneLicence(amRecords).c_str());
        operations.push_back({"one licence, " + std::string(named) + " AM records", [words] { return timeProcess(words); },
                              [&licences, amRecords] { licences.beforeOneLicence(amRecords); },
                              [archive] { return timeProcess({"unzip", "-p", archive}); }, words});
    }
    auto catOnce = [] { return timeProcess({"cat", dbxfile::kDatabase}); };  // its output thrown away

    std::printf("%-30s %10s %10s %8s %10s %8s\n", "operation", "median ms", "cat ms", "ratio", "limit ms",
                "x limit");
    for (const Operation& op : operations) {
        const auto named = [&](const std::string& part) { return op.name.find(part) != std::string::npos; };
        if (!options.only.empty() && std::none_of(options.only.begin(), options.only.end(), named)) continue;
        std::vector<double> times, cats, limits;
        for (int run = 0; run < options.runs; ++run) {
            if (op.before) op.before();
            catOnce();  // the directory back in the page cache after a restore
            cats.push_back(catOnce());
            times.push_back(op.run());
            if (op.limit) limits.push_back(op.limit());
        }
        const double m = median(times), c = median(cats);
        std::printf("%-30s %10.1f %10.1f %8.2f", op.name.c_str(), m, c, c > 0 ? m / c : 0);
        if (const double l = median(limits); l > 0) std::printf(" %10.1f %8.2f", l, m / l);
        if (!op.peakOf.empty()) {
            if (op.before) op.before();
            std::vector<std::string> words = {self, kPeakOf, kPeakFile};
            words.insert(words.end(), op.peakOf.begin(), op.peakOf.end());
            timeProcess(words);
            double kib = 0;
            std::ifstream(kPeakFile) >> kib;
            std::remove(kPeakFile);
            std::printf("   peak %.1f MiB", kib / 1024);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::remove(kLimitCopy);
    restore();
    return 0;
}
