// Two instances changing one directory at the same time, each step after step: the program and
// the dbxtool program, two dbxtools, the Update command's merge and the program's saves. The
// steps interleave differently every run; what each instance last stored, and what it deleted,
// must come out the same.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/dbx_fixture.h"
#include "support/dbxtool_fixture.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace dbxtooltest {
namespace {

// One step of an instance: stations stored by callsign (a new one added, a known one stored
// over), then callsigns whose stations go.
struct Save {
    std::string record;
    bool fresh;  // no station has its callsign yet
};
struct Step {
    std::vector<Save> saved;
    std::vector<std::string> deleted;
};

// How an instance stores a station over a known one: the whole record (the program's saves and
// the update merge), or only the fields the CSV names (dbxtool's import).
enum class Stores { Whole, Columns };
constexpr int kColumns[] = {0, 2, 9, 12};  // call, name, tel, notiz

struct Instance {
    std::string prefix;  // every callsign it touches begins with it
    Stores stores;
    std::vector<Step> steps;
    std::function<std::string(const Step&)> run;  // "" when the step was done, else what failed
};

constexpr int kKeepers = 100;   // stations of the directory neither instance touches
constexpr int kOwnStored = 10;  // stations of the directory each instance changes

std::string keeper(int i) { return makeRecord("K" + std::to_string(i), "keeper " + std::to_string(i), 'k'); }
std::string ownStored(const std::string& prefix, int j) {
    const std::string call = prefix + "F" + std::to_string(j);
    return makeRecord(call, "stored " + call, 'f');
}

// A version of a station as an instance writes it.
using Maker = std::function<std::string(const std::string& call, int version)>;
std::string programRecord(const std::string& call, int version) {
    std::string r = makeRecord(call, call + " version " + std::to_string(version), 'p');
    setField(r, 9, std::to_string(1000 + version));
    return r;
}
std::string mergedRecord(const std::string& call, int version) {
    return makeRecord(call, call + " merge " + std::to_string(version), 'm');
}
std::string importedRow(const std::string& call, int version) {
    return station({{0, call}, {2, call + " version " + std::to_string(version)}, {9, std::to_string(1000 + version)},
                    {12, "imported"}});
}

// Step i adds `fresh` stations, stores over the first of step i - 1 on odd steps, deletes the
// first of step i - 2 on every third, and every tenth changes one of the instance's stored
// stations: the even ones are stored over again and again, the odd ones deleted (or stored over
// too, by an instance that deletes nothing).
std::vector<Step> plan(const std::string& prefix, int count, int fresh, bool deletes, const Maker& make) {
    const auto call = [&](int step, int k) { return prefix + std::to_string(step * fresh + k); };
    std::vector<Step> steps(count);
    std::set<int> gone;
    for (int i = 0; i < count; ++i) {
        Step& s = steps[i];
        for (int k = 0; k < fresh; ++k) s.saved.push_back({make(call(i, k), 0), true});
        if (i % 2 == 1) s.saved.push_back({make(call(i - 1, 0), i), false});
        if (deletes && i % 3 == 2) s.deleted.push_back(call(i - 2, 0));
        if (i % 10 != 5) continue;
        const int j = i / 10 % kOwnStored;
        const std::string stored = prefix + "F" + std::to_string(j);
        if (!deletes || j % 2 == 0) s.saved.push_back({make(stored, i), false});
        else if (gone.insert(j).second) s.deleted.push_back(stored);
    }
    return steps;
}

// The directory both start from: the keepers, and each instance's own stations among them.
std::string startingDirectory(const Instance& a, const Instance& b) {
    std::string all;
    for (int i = 0; i < kKeepers; ++i) {
        all += keeper(i);
        if (i % 10 == 3) all += ownStored(a.prefix, i / 10);
        if (i % 10 == 7) all += ownStored(b.prefix, i / 10);
    }
    return all;
}

// What every callsign must hold afterwards; nullopt for a deleted one.
using Stations = std::map<std::string, std::optional<std::string>>;

// The record an import leaves: each named field whose text changed is the row's, whole.
std::string overRow(const std::string& stored, const std::string& row) {
    std::string out = stored;
    for (int f : kColumns) {
        const auto& place = dbxfile::kFields[f];
        if (field(stored, f) != field(row, f))
            out.replace(place.offset, place.capacity, row, place.offset, place.capacity);
    }
    return out;
}

void expectOutcome(const Instance& instance, Stations& stations) {
    for (int j = 0; j < kOwnStored; ++j)
        stations[instance.prefix + "F" + std::to_string(j)] = ownStored(instance.prefix, j);
    for (const Step& step : instance.steps) {
        for (const Save& save : step.saved) {
            auto& now = stations[field(save.record, 0)];
            now = instance.stores == Stores::Columns && now ? overRow(*now, save.record) : save.record;
        }
        for (const std::string& call : step.deleted) stations[call] = std::nullopt;
    }
}

// Everything wrong with the directory after both are done, at most a few lines.
std::vector<std::string> faults(const Instance& a, const Instance& b) {
    Stations expected;
    for (int i = 0; i < kKeepers; ++i) expected["K" + std::to_string(i)] = keeper(i);
    expectOutcome(a, expected);
    expectOutcome(b, expected);
    std::vector<std::string> found;
    const auto fault = [&](const std::string& what) {
        if (found.size() < 10) found.push_back(what);
    };
    const std::string file = readFile(dbxfile::kDatabase);
    if (file.size() % kRecord != 0) fault("the directory is " + std::to_string(file.size()) + " bytes long");
    if (exists(dbxfile::kTemp)) fault("temp.dbx is left");
    std::map<std::string, int> count;
    for (size_t at = 0; at + kRecord <= file.size(); at += kRecord) {
        const std::string image = file.substr(at, kRecord);
        const std::string call(dbxfile::callsignOf(image.data()));
        const auto it = expected.find(call);
        ++count[call];
        if (it == expected.end()) fault("a station nobody wrote: \"" + call + "\" at " + std::to_string(at));
        else if (!it->second) fault(call + " was deleted, yet is stored at " + std::to_string(at));
        else if (image != *it->second) fault(call + " at " + std::to_string(at) + " is not what was stored last");
    }
    for (const auto& [call, image] : expected)
        if (image && count[call] != 1) fault(call + " is stored " + std::to_string(count[call]) + " times");
    return found;
}

// The steps of each instance: the program's operations on calldbx and suchtext, the Update
// command's merge, and dbxtool, in this process or as the program.
std::string programStep(const Step& step) {
    Boxes boxes;
    for (const Save& save : step.saved) {
        setCurrent(save.record);
        if ((save.fresh ? writeDbx() : editDbx()) != 1)
            return std::string(save.fresh ? "writeDbx " : "editDbx ") + field(save.record, 0);
    }
    for (const std::string& call : step.deleted) {
        setSuchtext(call);
        if (deleteDbx() != 1) return "deleteDbx " + call;
    }
    return boxes.shown.empty() ? "" : "a message box: " + boxes.shown.front().text;
}

std::string mergeStep(const Step& step) {
    Boxes boxes;
    std::string update;
    for (const Save& save : step.saved) update += save.record;
    writeFile(dbxfile::kUpdate, update);
    if (updateDbx() != 1) return "updateDbx" + (boxes.shown.empty() ? "" : ": " + boxes.shown.front().text);
    return boxes.shown.empty() ? "" : "a message box: " + boxes.shown.front().text;
}

using Command = std::function<std::string(const std::vector<std::string>& arguments)>;

std::string inProcess(const std::vector<std::string>& arguments) {
    const Result r = dbxtool(arguments);
    return r.status == 0 ? "" : "exit " + std::to_string(r.status) + ": " + r.err;
}

#ifdef _WIN32
// The dbxtool program, its output in a file of the thread that started it.
std::string asProgram(const std::vector<std::string>& arguments) {
    const std::string output = "dbxtool-out-" + std::to_string(GetCurrentThreadId()) + ".txt";
    const Program program = startProgram(arguments, output, output);
    if (!program) return "not started";
    const Ended ended = waitForProgram(program);
    if (ended.status == 0) return "";
    return "exit " + std::to_string(ended.status) + ": " + readFile(output);
}
#else
// The dbxtool program, its output in dbxtool-out.txt.
std::string asProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>("dbxtool")};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "dbxtool-out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, DBXTOOL_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return std::string("not started: ") + std::strerror(failed);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return "lost";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    const std::string end = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    return end + ": " + readFile("dbxtool-out.txt");
}
#endif

// An import of the step's rows, then a deletion for each callsign.
std::function<std::string(const Step&)> dbxtoolSteps(const std::string& prefix, Command command) {
    return [prefix, command](const Step& step) {
        const std::string csv = prefix + ".csv";
        std::string rows = "call,name,tel,notiz\n";
        for (const Save& save : step.saved)
            rows += field(save.record, 0) + "," + field(save.record, 2) + "," + field(save.record, 9) + "," +
                    field(save.record, 12) + "\n";
        writeFile(csv, rows);
        const std::vector<std::string> import{"--wait", "60", "import", csv};
        if (std::string e = command(import); !e.empty()) return "import: " + e;
        for (const std::string& call : step.deleted)
            if (std::string e = command({"--wait", "60", "delete", call, "--yes"}); !e.empty())
                return "delete " + call + ": " + e;
        return std::string();
    };
}

// How far each instance has come, in memory a child process shares.
struct Progress {
    std::atomic<int> done[2];
    std::atomic<bool> paced;
    char failure[512];
    int total[2];  // for a child process, which cannot see this process's
};

// Keeps the two about level, so that they overlap from the first step to the last however fast
// each is: step i waits until the other has done as large a share of its steps, less one. (Both
// waiting at once would need each ahead of the other.) One that never comes ends the pacing.
void keepLevel(Progress& p, int me, int step, const int total[2]) {
    const int other = 1 - me;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (p.paced) {
        const long done = p.done[other];
        if (done >= total[other] || done * total[me] >= long{step - 1} * total[other]) return;
        if (std::chrono::steady_clock::now() > giveUp) p.paced = false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

std::string runAll(const Instance& instance, Progress& p, int me, const int total[2]) {
    std::string failure;
    for (int i = 0; i < total[me] && failure.empty(); ++i) {
        keepLevel(p, me, i, total);
        failure = instance.run(instance.steps[i]);
        if (!failure.empty()) failure = instance.prefix + " step " + std::to_string(i) + ": " + failure;
        p.done[me] = i + 1;
    }
    p.done[me] = total[me];
    return failure;
}

enum class Other { Thread, Process };

#ifdef _WIN32
// The progress in memory that a child process, this test program started again, opens by name.
class SharedProgress {
public:
    SharedProgress() : SharedProgress(dbxtest::uniqueName("progress"), true) {}
    SharedProgress(const std::string& name, bool make)
        : name_(name),
          mapping_(make ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Progress),
                                             name.c_str())
                        : OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str())),
          view_(mapping_ ? MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Progress)) : nullptr) {}
    ~SharedProgress() {
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
    }
    SharedProgress(const SharedProgress&) = delete;
    SharedProgress& operator=(const SharedProgress&) = delete;
    void* get() const { return view_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    HANDLE mapping_;
    void* view_;
};

// The other instance in a child process: the program's saves, or dbxtool in that process when
// it stores columns, with the prefix and the number of steps the test gave it. Its arguments:
// the progress's name, whether it stores columns, the prefix, the steps.
Instance childInstance(bool columns, const std::string& prefix, int steps) {
    if (columns) return {prefix, Stores::Columns, plan(prefix, steps, 1, true, importedRow), dbxtoolSteps(prefix, inProcess)};
    return {prefix, Stores::Whole, plan(prefix, steps, 1, true, programRecord), programStep};
}

const dbxtest::ChildRole kOtherInstance("other-instance", [](const std::vector<std::string>& arguments) {
    SharedProgress shared(arguments.at(0), false);
    if (!shared.get()) return 3;
    Progress& p = *static_cast<Progress*>(shared.get());
    const int total[2] = {p.total[0], std::stoi(arguments.at(3))};
    std::string f = "an exception";
    try {
        f = runAll(childInstance(arguments.at(1) == "1", arguments.at(2), total[1]), p, 1, total);
    } catch (...) {
    }
    std::strncpy(p.failure, f.c_str(), sizeof p.failure - 1);
    return f.empty() ? 0 : 1;
});
#endif

// `here` runs in this process; `there` in a thread beside it (one that only starts programs:
// the folder lock counts once a process) or in a child process of its own.
std::vector<std::string> race(const Instance& here, const Instance& there, Other where) {
#ifdef _WIN32
    SharedProgress shared;
    if (!shared.get()) return {"no shared memory"};
    Progress& p = *new (shared.get()) Progress{};
#else
    void* shared = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return {"no shared memory"};
    Progress& p = *new (shared) Progress{};
#endif
    p.paced = true;
    const int total[2] = {static_cast<int>(here.steps.size()), static_cast<int>(there.steps.size())};
    std::copy(std::begin(total), std::end(total), p.total);
    std::vector<std::string> failures;
    const auto note = [&](const std::string& f) {
        if (!f.empty()) failures.push_back(f);
    };
    if (where == Other::Thread) {
        std::string theirs;
        std::thread other([&] { theirs = runAll(there, p, 1, total); });
        note(runAll(here, p, 0, total));
        other.join();
        note(theirs);
    } else {
#ifdef _WIN32
        void* child = dbxtest::startChild("other-instance", {shared.name(), std::to_string(there.stores == Stores::Columns),
                                                             there.prefix, std::to_string(total[1])});
        note(child ? runAll(here, p, 0, total) : "no child process");
        const std::string end = dbxtest::childOutcome(child, 120);  // one stuck on the lock ends
        if (child && end != "exit 0") note(p.failure[0] ? std::string(p.failure) : "the child ended: " + end);
#else
        const pid_t child = fork();
        if (child == 0) {
            alarm(120);  // a child stuck on the lock ends, and the test fails
            std::string f = "an exception";
            try {
                f = runAll(there, p, 1, total);
            } catch (...) {
            }
            std::strncpy(p.failure, f.c_str(), sizeof p.failure - 1);
            _exit(f.empty() ? 0 : 1);
        }
        note(child < 0 ? "no child process" : runAll(here, p, 0, total));
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            note(p.failure[0] ? std::string(p.failure) : "the child ended with status " + std::to_string(status));
#endif
    }
    p.~Progress();
#ifndef _WIN32
    munmap(shared, sizeof(Progress));
#endif
    return failures;
}

void expectBothKept(const Instance& a, const Instance& b, Other where) {
    Folder folder;
    writeFile(dbxfile::kDatabase, startingDirectory(a, b));
    EXPECT_EQ(race(a, b, where), std::vector<std::string>{});
    EXPECT_EQ(faults(a, b), std::vector<std::string>{});
}

// The program here saves, stores over and deletes its stations while the dbxtool program,
// started for every import and every deletion, adds, changes and deletes its own.
TEST(TwoInstances, TheProgramAndTheDbxtoolProgramKeepEachOthersChanges) {
    const Instance program{"P", Stores::Whole, plan("P", 200, 1, true, programRecord), programStep};
    const Instance tool{"T", Stores::Columns, plan("T", 100, 1, true, importedRow), dbxtoolSteps("T", asProgram)};
    expectBothKept(program, tool, Other::Thread);
}

// Two dbxtools, this process and a child, each importing and deleting its own stations.
TEST(TwoInstances, TwoDbxtoolsKeepEachOthersChanges) {
    const Instance one{"T", Stores::Columns, plan("T", 200, 1, true, importedRow), dbxtoolSteps("T", inProcess)};
    const Instance two{"U", Stores::Columns, plan("U", 200, 1, true, importedRow), dbxtoolSteps("U", inProcess)};
    expectBothKept(one, two, Other::Process);
}

// The Update command merges one update file after another, each adding stations and storing
// over earlier ones, while the program in a child process saves and deletes its own: every
// merge's stations are there whole.
TEST(TwoInstances, MergesAndSavesKeepEachOthersChanges) {
    const Instance merges{"M", Stores::Whole, plan("M", 200, 3, false, mergedRecord), mergeStep};
    const Instance program{"P", Stores::Whole, plan("P", 300, 1, true, programRecord), programStep};
    expectBothKept(merges, program, Other::Process);
}

}  // namespace
}  // namespace dbxtooltest
