// Instances change one folder at the same time: the folder lock keeps every change
// of each, and a reader never sees a record half written.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/dbx_fixture.h"

namespace {

using dbxtest::makeRecord;

#ifdef _WIN32
// A child is this test program started again in one of the roles below; it ends after 20
// seconds if it hangs on the lock, so that the test fails instead.
using Child = void*;
std::string outcome(Child child) { return dbxtest::childOutcome(child, 20); }

using Event = dbxtest::NamedEvent;
#else
// Runs `body` in a child process that ends with body's result and never returns into the test
// runner. The alarm ends a child that hangs on the lock, so that the test fails instead.
pid_t spawn(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        int code = 100;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    return pid;
}

// "exit N" or "signal N": how the child ended.
std::string outcome(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "not started";
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "signal " + std::to_string(WTERMSIG(status));
}

// A pipe every child blocks on until the parent has started them all.
class StartBarrier {
public:
    StartBarrier() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~StartBarrier() {
        close(fds_[0]);
        release();
    }
    void wait() {  // in a child
        release();
        char c;
        while (read(fds_[0], &c, 1) > 0) {
        }
    }
    void release() {  // in the parent, once every child is forked
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2];
};
#endif

// The stations of the race: keepers nobody touches, stations one instance deletes, stations it
// replaces, and stations the other appends. Each set has its own filler, so that a record
// stitched from two writes matches none of them.
constexpr int kKeepers = 200, kChanged = 40, kAppended = 120;

std::string keeper(int i) { return makeRecord("K" + std::to_string(i), "keeper", 'k'); }
std::string doomed(int i) { return makeRecord("D" + std::to_string(i), "doomed", 'd'); }
std::string oldImage(int i) { return makeRecord("R" + std::to_string(i), "old", 'o'); }
std::string newImage(int i) { return makeRecord("R" + std::to_string(i), "new", 'n'); }
std::string appended(int i) { return makeRecord("A" + std::to_string(i), "appended", 'a'); }

std::string initialDirectory() {
    std::string all;
    for (int i = 0; i < kKeepers; ++i) {
        all += keeper(i);
        if (i % 5 == 1 && i / 5 < kChanged) all += doomed(i / 5);
        if (i % 5 == 3 && i / 5 < kChanged) all += oldImage(i / 5);
    }
    return all;
}

std::set<std::string> knownImages() {
    std::set<std::string> known;
    for (int i = 0; i < kKeepers; ++i) known.insert(keeper(i));
    for (int i = 0; i < kChanged; ++i) known.insert({doomed(i), oldImage(i), newImage(i)});
    for (int i = 0; i < kAppended; ++i) known.insert(appended(i));
    return known;
}

std::map<std::string, int> countImages(const std::string& file) {
    std::map<std::string, int> count;
    for (size_t at = 0; at + dbxtest::kRecord <= file.size(); at += dbxtest::kRecord)
        ++count[file.substr(at, dbxtest::kRecord)];
    return count;
}

// Everything wrong with the directory after the race, at most a few lines.
std::vector<std::string> faultsAfterRace(const std::string& file) {
    std::vector<std::string> faults;
    auto fault = [&](const std::string& what) {
        if (faults.size() < 8) faults.push_back(what);
    };
    if (file.size() % dbxtest::kRecord != 0) fault("length " + std::to_string(file.size()));
    auto count = countImages(file);
    auto known = knownImages();
    for (const auto& [image, n] : count)
        if (!known.count(image)) fault("unknown record " + std::string(dbxfile::callsignOf(image.data())));
    auto expectOnce = [&](const std::string& image) {
        if (count[image] != 1) fault(std::string(dbxfile::callsignOf(image.data())) + " stored " +
                                     std::to_string(count[image]) + " times");
    };
    for (int i = 0; i < kKeepers; ++i) expectOnce(keeper(i));
    for (int i = 0; i < kAppended; ++i) expectOnce(appended(i));
    for (int i = 0; i < kChanged; ++i) {
        expectOnce(newImage(i));
        if (count[oldImage(i)]) fault("R" + std::to_string(i) + " not replaced");
        if (count[doomed(i)]) fault("D" + std::to_string(i) + " not deleted");
    }
    return faults;
}

// How each instance changes the directory: through the file layer under the lock, as the
// program's operations take it, or through the program's operations themselves.
struct Changes {
    const char* name;
    std::function<bool(const std::string& record)> append;
    std::function<bool(const std::string& record)> replace;
    std::function<bool(const std::string& call)> remove;
};

bool appendUnderLock(const std::string& record) {
    dbxfile::FolderLock lock(dbxfile::FolderLock::Exclusive);
    return dbxfile::appendRecord(dbxfile::kDatabase, record.data()).status == dbxfile::Status::Done;
}
bool replaceUnderLock(const std::string& record) {
    dbxfile::FolderLock lock(dbxfile::FolderLock::Exclusive);
    return dbxfile::replaceOrAppend(dbxfile::kDatabase, record.data()).status == dbxfile::Status::Done;
}
bool removeUnderLock(const std::string& call) {
    dbxfile::FolderLock lock(dbxfile::FolderLock::Exclusive);
    char last[dbxfile::kRecordSize];
    const dbxfile::Deletion deletion = dbxfile::deleteRecords(call, last);
    return deletion.status == dbxfile::Status::Done &&
           deletion.kept == deletion.wholeRecords - 1;
}

bool writeOperation(const std::string& record) {
    dbxtest::setCurrent(record);
    return writeDbx() == 1;
}
bool editOperation(const std::string& record) {
    dbxtest::setCurrent(record);
    return editDbx() == 1;
}
bool deleteOperation(const std::string& call) {
    dbxtest::setSuchtext(call);
    return deleteDbx() == 1;
}

const Changes kChanges[] = {
    {"file layer", appendUnderLock, replaceUnderLock, removeUnderLock},
    {"program operations", writeOperation, editOperation, deleteOperation},
};

// A reader under the shared lock: every view holds whole, known records and every keeper once.
bool consistentView(const std::set<std::string>& known) {
    dbxfile::FolderLock lock(dbxfile::FolderLock::Shared);
    int keepers = 0;
    bool whole = true;
    const dbxfile::Walk walk = dbxfile::walkRecords(dbxfile::kDatabase, [&](const char* record, std::int32_t) {
        std::string image(record, dbxfile::kRecordSize);
        whole = whole && known.count(image);
        keepers += image[0] == 'K';
        return true;
    });
    return walk.status == dbxfile::Status::Done && whole && walk.fragmentLength == 0 && keepers == kKeepers;
}

// What each instance of the race does: one appends, one deletes and replaces, one reads.
int appendAll(const Changes& changes) {
    dbxtest::Boxes boxes;
    for (int i = 0; i < kAppended; ++i)
        if (!changes.append(appended(i))) return 1;
    return boxes.shown.empty() ? 0 : 2;
}

int deleteAndReplaceAll(const Changes& changes) {
    dbxtest::Boxes boxes;
    for (int i = 0; i < kChanged; ++i) {
        if (!changes.remove("D" + std::to_string(i))) return 1;
        if (!changes.replace(newImage(i))) return 1;
    }
    return boxes.shown.empty() ? 0 : 2;
}

int readAll() {
    const auto known = knownImages();
    for (int i = 0; i < 200; ++i)
        if (!consistentView(known)) return 1;
    return 0;
}

#ifdef _WIN32
// The roles' arguments: the way of changing (an index into kChanges), then the start event.
const dbxtest::ChildRole kAppender("append", [](const std::vector<std::string>& arguments) {
    Event(arguments.at(1)).wait();
    return appendAll(kChanges[std::stoi(arguments.at(0))]);
});
const dbxtest::ChildRole kChanger("delete-and-replace", [](const std::vector<std::string>& arguments) {
    Event(arguments.at(1)).wait();
    return deleteAndReplaceAll(kChanges[std::stoi(arguments.at(0))]);
});
const dbxtest::ChildRole kReader("read", [](const std::vector<std::string>& arguments) {
    Event(arguments.at(0)).wait();
    return readAll();
});
#endif

TEST(InstancesAtOnce, EveryChangeOfEachSurvives) {
    for (const auto& changes : kChanges) {
        SCOPED_TRACE(changes.name);
        dbxtest::Folder folder;
        dbxtest::writeFile(dbxfile::kDatabase, initialDirectory());
#ifdef _WIN32
        Event start;
        const std::string way = std::to_string(&changes - kChanges);
        Child appender = dbxtest::startChild("append", {way, start.name()});
        Child changer = dbxtest::startChild("delete-and-replace", {way, start.name()});
        Child reader = dbxtest::startChild("read", {start.name()});
        start.set();
#else
        StartBarrier barrier;
        pid_t appender = spawn([&] {
            barrier.wait();
            return appendAll(changes);
        });
        pid_t changer = spawn([&] {
            barrier.wait();
            return deleteAndReplaceAll(changes);
        });
        pid_t reader = spawn([&] {
            barrier.wait();
            return readAll();
        });
        barrier.release();
#endif
        EXPECT_EQ(outcome(appender), "exit 0") << "the appender";
        EXPECT_EQ(outcome(changer), "exit 0") << "the deleter and replacer";
        EXPECT_EQ(outcome(reader), "exit 0") << "the reader saw a torn or partial directory";
        EXPECT_EQ(faultsAfterRace(dbxtest::readFile(dbxfile::kDatabase)), std::vector<std::string>{});
        EXPECT_FALSE(dbxtest::exists(dbxfile::kTemp));
    }
}

std::vector<std::string> callsigns(const std::string& file) {
    std::vector<std::string> calls;
    for (size_t at = 0; at + dbxtest::kRecord <= file.size(); at += dbxtest::kRecord)
        calls.emplace_back(dbxfile::callsignOf(file.data() + at));
    return calls;
}

#ifndef _WIN32
// A one-byte signal from a child that now holds the lock.
class Signal {
public:
    Signal() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Signal() {
        close(fds_[0]);
        close(fds_[1]);
    }
    void send() {
        char c = 1;
        if (write(fds_[1], &c, 1) != 1) _exit(101);
    }
    bool receive() {  // false when the child ended without a word
        close(fds_[1]);
        fds_[1] = -1;
        char c;
        return read(fds_[0], &c, 1) == 1;
    }

private:
    int fds_[2];
};
#endif

// The records of the lock's tests, and what the other instance does while it holds the lock.
const std::string kFirst = makeRecord("DL1AA", "first"), kOther = makeRecord("DK2BB", "other"),
                  kMine = makeRecord("DF3CC", "mine");
const std::string kKeep = makeRecord("DL1AA", "keep"), kGone = makeRecord("DK2BB", "gone");

template <typename Locked>
int appendUnderTheHeldLock(Locked locked) {
    dbxfile::FolderLock lock(dbxfile::FolderLock::Exclusive);
    locked();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return dbxfile::appendRecord(dbxfile::kDatabase, kOther.data()).status == dbxfile::Status::Done ? 0 : 1;
}

template <typename Locked>
int readUnderTheHeldLock(Locked locked) {
    dbxfile::FolderLock lock(dbxfile::FolderLock::Shared);
    locked();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return dbxtest::readFile(dbxfile::kDatabase) == kKeep + kGone ? 0 : 1;
}

#ifdef _WIN32
// Their argument: the event they set once they hold the lock.
const dbxtest::ChildRole kHolder("hold-and-append", [](const std::vector<std::string>& arguments) {
    Event locked(arguments.at(0));
    return appendUnderTheHeldLock([&] { locked.set(); });
});
const dbxtest::ChildRole kSharer("hold-and-read", [](const std::vector<std::string>& arguments) {
    Event locked(arguments.at(0));
    return readUnderTheHeldLock([&] { locked.set(); });
});
#endif

// The other instance holds the lock a while before it writes; an operation started meanwhile
// must wait for it, so its change comes second. Without the wait it would come first.
TEST(TheFolderLock, AnAppendWaitsForTheOtherInstancesChange) {
    dbxtest::Folder folder;
    dbxtest::writeFile(dbxfile::kDatabase, kFirst);
#ifdef _WIN32
    Event locked;
    Child holder = dbxtest::startChild("hold-and-append", {locked.name()});
    ASSERT_TRUE(locked.setBy(holder));
#else
    Signal locked;
    pid_t holder = spawn([&] { return appendUnderTheHeldLock([&] { locked.send(); }); });
    ASSERT_TRUE(locked.receive());
#endif
    dbxtest::Boxes boxes;
    dbxtest::setCurrent(kMine);
    EXPECT_EQ(writeDbx(), 1);
    EXPECT_EQ(outcome(holder), "exit 0");
    EXPECT_EQ(callsigns(dbxtest::readFile(dbxfile::kDatabase)),
              (std::vector<std::string>{"DL1AA", "DK2BB", "DF3CC"}));
    EXPECT_TRUE(boxes.shown.empty());
}

// A reader in the other instance holds the shared lock: the deletion must not replace the
// directory under it.
TEST(TheFolderLock, ADeletionWaitsForTheOtherInstancesReader) {
    dbxtest::Folder folder;
    dbxtest::writeFile(dbxfile::kDatabase, kKeep + kGone);
#ifdef _WIN32
    Event locked;
    Child reader = dbxtest::startChild("hold-and-read", {locked.name()});
    ASSERT_TRUE(locked.setBy(reader));
#else
    Signal locked;
    pid_t reader = spawn([&] { return readUnderTheHeldLock([&] { locked.send(); }); });
    ASSERT_TRUE(locked.receive());
#endif
    dbxtest::Boxes boxes;
    dbxtest::setSuchtext("DK2BB");
    EXPECT_EQ(deleteDbx(), 1);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(outcome(reader), "exit 0") << "the directory changed under the reader";
    EXPECT_EQ(callsigns(dbxtest::readFile(dbxfile::kDatabase)), std::vector<std::string>{"DL1AA"});
}

}  // namespace
