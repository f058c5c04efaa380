// The station directory's operations on directories of 10,000 to 1,000,000 records, each beside
// the least the disk work could take: one sequential read of the same files (and, for the
// deletion, one read plus one write of a copy).
//
// Everything happens in a temporary folder, which is the current directory while the
// benchmarks run and is removed at the end. Each size has its own sub-folder with the
// directory, an update file of 10,000 records (half of them new callsigns, half stored ones)
// and a pristine copy of the directory that restores it after an operation changed it.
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
#include "testing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecord = dbxfile::kRecordSize;
constexpr std::size_t kUpdateRecords = 10'000;
constexpr std::size_t kBlock = 1 << 20;  // the sequential reads' block
constexpr const char* kPristine = "pristine.dbx";
constexpr const char* kNoSuchCall = "ZZ0ZZZ";  // no prefix of the generator begins with Z

// --- Generated stations ---

template <std::size_t N>
const char* pick(std::mt19937& rng, const char* const (&from)[N]) {
    return from[rng() % N];
}

// Callsigns of the usual shape: a prefix, a digit (HB9 brings its own) and a suffix of two or
// three letters, mostly three.
std::string randomCallsign(std::mt19937& rng) {
    static const char* const prefixes[] = {"DL", "DK", "DJ", "DO", "DB", "DC", "DD", "DF", "DG", "DH", "DM",
                                           "G",  "M",  "F",  "EA", "I",  "IK", "IZ", "OE", "HB9", "PA", "PD",
                                           "ON", "OZ", "SM", "LA", "OH", "SP", "OK", "OM", "HA", "K",  "W",
                                           "N",  "AA", "KB", "VE", "JA", "VK", "LU", "PY", "CT", "YO", "LZ"};
    std::string call = pick(rng, prefixes);
    if (call.back() != '9') call += static_cast<char>('0' + rng() % 10);
    for (unsigned n = rng() % 5 == 0 ? 2 : 3; n > 0; --n) call += static_cast<char>('A' + rng() % 26);
    return call;
}

// A field's text and terminator over a blank field, as the edit form stores it.
void putField(char* record, int field, const std::string& text) {
    const dbxfile::Field& f = dbxfile::kFields[field];
    std::size_t n = std::min(text.size(), f.capacity - 1);
    std::memcpy(record + f.offset, text.data(), n);
    record[f.offset + n] = '\0';
}

std::string digits(std::mt19937& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

void makeStation(std::mt19937& rng, const std::string& call, const char* note, char* record) {
    static const char* const firsts[] = {"Erika", "Max",   "Anna",   "Johannes", "Maria",  "Peter",     "Ingrid",
                                         "Olaf",  "Jean",  "Sophie", "Giuseppe", "Hannah", "Margarethe"};
    static const char* const lasts[] = {"Mustermann", "Schmidt", "Meyer",    "Dupont", "Rossi",         "Jansen",
                                        "Andersson",  "Novak",   "Kowalski", "Smith",  "Brandenburger", "Yamamoto"};
    static const char* const streets[] = {"Hauptstrasse", "Bahnhofstrasse", "Am Sender", "Lindenweg", "Antennenring"};
    static const char* const towns[] = {"Duesseldorf", "Muenchen", "Hamburg", "Leipzig", "Baden-Baden", "Kiel"};
    for (const dbxfile::Field& f : dbxfile::kFields) {  // every field blank, as ClearRecord leaves it
        std::memset(record + f.offset, ' ', f.capacity - 1);
        record[f.offset + f.capacity - 1] = '\0';
    }
    std::string lower = call;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    putField(record, 0, call);
    putField(record, 2, std::string(pick(rng, firsts)) + ' ' + pick(rng, lasts));
    putField(record, 3, digits(rng, 2) + '.' + digits(rng, 2) + '.' + "19" + digits(rng, 2));
    putField(record, 4, std::string(pick(rng, streets)) + ' ' + std::to_string(1 + rng() % 120));
    putField(record, 5, digits(rng, 5));
    putField(record, 6, pick(rng, towns));
    putField(record, 7, std::string(1, static_cast<char>('A' + rng() % 26)) + digits(rng, 2));
    putField(record, 8, std::string{static_cast<char>('J' + rng() % 3), static_cast<char>('K' + rng() % 8)} +
                            digits(rng, 2) + static_cast<char>('A' + rng() % 24) + static_cast<char>('A' + rng() % 24));
    putField(record, 9, "+49 " + digits(rng, 3) + ' ' + digits(rng, 6));
    putField(record, 10, lower + "@darc.example");
    putField(record, 11, lower + " @ DB0ABC.#NRW.DEU.EU");
    putField(record, 12, note);
}

// Collects records and writes them in blocks of 4 MB.
class BlockWriter {
public:
    explicit BlockWriter(const char* path) : fd_(open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
    ~BlockWriter() {
        flush();
        fdatasync(fd_);  // no write-back left over to disturb the timings
        close(fd_);
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    char* next() {
        if (buffer_.size() + kRecord > kCapacity) flush();
        buffer_.resize(buffer_.size() + kRecord);
        return buffer_.data() + buffer_.size() - kRecord;
    }

private:
    static constexpr std::size_t kCapacity = 4 << 20;
    void flush() {
        if (!buffer_.empty() && write(fd_, buffer_.data(), buffer_.size()) != static_cast<ssize_t>(buffer_.size()))
            std::perror("writing the station files");
        buffer_.clear();
    }
    int fd_;
    std::vector<char> buffer_;
};

// The directory: unique callsigns, except that about one record in a hundred repeats an
// earlier one, as real directories have them. The last record's callsign is never repeated.
// Returns the callsigns in file order.
std::vector<std::string> writeDirectory(std::size_t records, std::mt19937& rng) {
    std::vector<std::string> calls;
    calls.reserve(records);
    std::unordered_set<std::string> used;
    BlockWriter out(dbxfile::kDatabase);
    for (std::size_t i = 0; i < records; ++i) {
        std::string call;
        if (i > 0 && i + 1 < records && rng() % 100 == 0) {
            call = calls[rng() % i];
        } else {
            do call = randomCallsign(rng);
            while (!used.insert(call).second);
        }
        makeStation(rng, call, "QSL via bureau", out.next());
        calls.push_back(call);
    }
    return calls;
}

// The update file: every other record a stored station, the rest new ones, in random order.
void writeUpdate(const std::vector<std::string>& stored, std::mt19937& rng) {
    std::unordered_set<std::string> known(stored.begin(), stored.end());
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < kUpdateRecords; ++i) {
        if (i % 2 == 0) {
            calls.push_back(stored[rng() % stored.size()]);
        } else {
            std::string call;
            do call = randomCallsign(rng);
            while (!known.insert(call).second);
            calls.push_back(call);
        }
    }
    std::shuffle(calls.begin(), calls.end(), rng);
    BlockWriter out(dbxfile::kUpdate);
    for (const auto& call : calls) makeStation(rng, call, "updated", out.next());
}

// --- The files ---

bool copyFile(const char* from, const char* to) {
    int in = open(from, O_RDONLY);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    struct stat st {};
    if (ok) ok = fstat(in, &st) == 0;
    for (off_t left = st.st_size; ok && left > 0;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
        ok = n > 0;
        left -= n;
    }
    if (ok) ok = fdatasync(out) == 0;  // flushed now, not during the next measurement
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

std::size_t readSequentially(const char* path) {
    static std::vector<char> block(kBlock);
    int fd = open(path, O_RDONLY);
    std::size_t total = 0;
    for (ssize_t n; fd >= 0 && (n = read(fd, block.data(), block.size())) > 0;) total += static_cast<std::size_t>(n);
    if (fd >= 0) close(fd);
    return total;
}

// One read of the directory and one write of it to a new file, flushed to disk with its name,
// as a deletion must at least do.
bool readPlusWrite(const char* from, const char* to) {
    static std::vector<char> block(kBlock);
    int in = open(from, O_RDONLY);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t n; ok && (n = read(in, block.data(), block.size())) > 0;)
        ok = write(out, block.data(), static_cast<std::size_t>(n)) == n;
    if (ok) ok = fdatasync(out) == 0;
    if (int folder = open(".", O_RDONLY | O_DIRECTORY); folder >= 0) {
        fsync(folder);
        close(folder);
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

// --- The folders ---

struct Directory {
    std::string folder;
    std::string lastCall;  // the last record's callsign, stored nowhere else
    std::vector<char> lastRecord;
    bool changed = false;  // quintara.dbx differs from the pristine copy
};

class Workspace {
public:
    static Workspace& get() {
        static Workspace workspace;
        return workspace;
    }
    ~Workspace() { remove(); }

    // The folder of a directory of `records` stations, made on first use, as the current
    // directory, with quintara.dbx as it was generated.
    Directory& use(std::size_t records) {
        Directory& d = directories_[records];
        if (d.folder.empty()) make(records, d);
        if (chdir(d.folder.c_str()) != 0) std::perror(d.folder.c_str());
        if (d.changed) restore(d);
        return d;
    }
    static bool restore(Directory& d) {
        d.changed = false;
        return copyFile(kPristine, dbxfile::kDatabase);
    }
    void remove() {
        if (root_.empty()) return;
        if (chdir(previous_.c_str()) != 0) std::perror(previous_.c_str());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        root_.clear();
    }

private:
    Workspace() {
        previous_ = fs::current_path().string();
        std::string pattern = (fs::temp_directory_path() / "quintara-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) root_ = pattern;
    }
    void make(std::size_t records, Directory& d) {
        d.folder = root_ + "/" + std::to_string(records);
        fs::create_directory(d.folder);
        if (chdir(d.folder.c_str()) != 0) std::perror(d.folder.c_str());
        std::mt19937 rng(static_cast<unsigned>(records));
        const auto calls = writeDirectory(records, rng);
        writeUpdate(calls, rng);
        copyFile(dbxfile::kDatabase, kPristine);
        d.lastCall = calls.back();
        d.lastRecord.resize(kRecord);
        int fd = open(dbxfile::kDatabase, O_RDONLY);
        if (fd < 0 || pread(fd, d.lastRecord.data(), kRecord, static_cast<off_t>((records - 1) * kRecord)) != kRecord)
            std::perror("reading the last record");
        if (fd >= 0) close(fd);
    }
    std::string previous_;
    std::string root_;
    std::map<std::size_t, Directory> directories_;
};

std::size_t recordsOf(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// --- The windows the operations reach ---

const DLGITEMTEMPLATE kListItems[] = {
    {"listbox", 215, "", 1, 1, 283, 64, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT},
};
const DLGTEMPLATE kListForm = {WS_POPUP | WS_CHILD | WS_VISIBLE, 15, 144, 285, 66, "", kListItems, 1};

BOOL CALLBACK listFormProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void freshListForm() {
    if (lDlg) DestroyWindow(lDlg);
    lDlg = CreateDialogIndirect(hInst, &kListForm, hWndMain, listFormProc);
}

// The main window with its Picture button (30) and an empty list form.
void openWindows() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = win16::testInstance();
    wc.hbrBackground = GetStockObject(LTGRAY_BRUSH);
    wc.lpszClassName = "DbxBenchMain";
    RegisterClass(&wc);
    hInst = win16::testInstance();
    hWndMain = CreateWindow("DbxBenchMain", "Quintara", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                            nullptr, hInst, nullptr);
    CreateWindow("button", "Picture", WS_CHILD, 525, 254, 75, 30, hWndMain, reinterpret_cast<HMENU>(30), hInst, nullptr);
    freshListForm();
    win16::pumpMessages();
}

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

void setSuchtext(const std::string& call) {
    std::memset(suchtext, 0, sizeof suchtext);
    std::memcpy(suchtext, call.data(), std::min(call.size(), sizeof suchtext - 1));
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

void BM_ReadDbxLastRecord(benchmark::State& state) {
    const Directory& d = Workspace::get().use(recordsOf(state));
    setSuchtext(d.lastCall);
    for (auto _ : state) {
        if (readDbx() != 2) state.SkipWithError("the last record was not found");
    }
    checkBoxes(state);
}

void BM_ReadDbxNoHit(benchmark::State& state) {
    Workspace::get().use(recordsOf(state));
    setSuchtext(kNoSuchCall);
    for (auto _ : state) {
        if (readDbx() != 1) state.SkipWithError("a station that is not stored was found");
    }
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
    openWindows();
    answerBoxes();
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    win16::setMessageBoxHandler({});
    Workspace::get().remove();
    return 0;
}
