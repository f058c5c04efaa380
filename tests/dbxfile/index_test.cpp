// Card lookups from the callsign index that the listing makes, against the plain scan of
// reference.h: after the program's own changes, which keep the index, and while another
// process changes the same folder, which makes it be read anew.
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "dbxfile/testing.h"
#include "support/child_process.h"
#include "support/dbx_fixture.h"
#include "support/reference.h"

namespace {

using dbxtest::makeRecord;

// A few callsigns, so that changes meet stored stations and stations are stored twice: the
// first ones are stored from the start, the others come and go with the changes, and the last
// one is never stored.
const std::vector<std::string> kCalls = [] {
    std::vector<std::string> calls = {"DL1ABC", "DK0XYZ", "OE3QQQ", "DL1ABD", "K1XY", "G4AAA", "dl1abc"};
    for (int i = 0; i < 20; ++i) calls.push_back("N" + std::to_string(i));
    calls.push_back("ZZ9ZZZ");
    return calls;
}();
constexpr std::size_t kFirstStored = 7;

std::string pick(std::mt19937& random, std::size_t among = kCalls.size() - 1) {
    return kCalls[std::uniform_int_distribution<std::size_t>(0, among - 1)(random)];
}

std::string station(std::mt19937& random, const std::string& call) {
    return makeRecord(call, "name " + std::to_string(random() % 1000));
}

std::string stations(std::mt19937& random, int count, std::size_t among = kCalls.size() - 1) {
    std::string all;
    for (int i = 0; i < count; ++i) all += station(random, pick(random, among));
    return all;
}

struct Lookup {
    int result = 0;
    std::string calldbx;
    std::int32_t recseek = 0;
    std::vector<std::string> messages;
    bool operator==(const Lookup&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Lookup& l) {
    out << "result " << l.result << ", recseek " << l.recseek << ", callsign "
        << dbxfile::callsignOf(l.calldbx.data()) << ", messages:";
    for (const auto& m : l.messages) out << " \"" << m << "\"";
    return out;
}

// The card lookup of the program, with the index when it holds.
Lookup byProgram(const std::string& call) {
    dbxtest::Boxes boxes;
    dbxtest::setSuchtext(call);
    Lookup l;
    l.result = readDbx();
    l.calldbx = dbxtest::current();
    l.recseek = recseek;
    l.messages = boxes.texts();
    return l;
}

// The same lookup as the classic scan does it, from the same calldbx.
Lookup byScan(const std::string& call) {
    reference::State s{};
    const std::string before = dbxtest::current();
    std::memcpy(s.calldbx, before.data(), dbxtest::kRecord);
    std::memcpy(s.suchtext, call.data(), std::min(call.size(), sizeof s.suchtext - 1));
    s.recseek = recseek;
    Lookup l;
    l.result = reference::readDbx(s);
    l.calldbx.assign(s.calldbx, dbxtest::kRecord);
    l.recseek = s.recseek;
    if (l.result == 0) l.messages = {"Database not found !"};
    if (l.result == 1) l.messages = {"Entry not found !"};
    return l;
}

// Both lookups of one callsign in the same directory: another process waits meanwhile.
void expectSameLookup(const std::string& call, int* fromIndex) {
    dbxfile::FolderLock still(dbxfile::FolderLock::Shared);
    if (dbxfile::callsignIndexHolds()) ++*fromIndex;
    const std::string before = dbxtest::current();
    const std::int32_t cursor = recseek;
    const Lookup actual = byProgram(call);
    dbxtest::setCurrent(before);
    recseek = cursor;
    EXPECT_EQ(actual, byScan(call)) << "looking up " << call;
}

void list() {
    dbxtest::Boxes boxes;
    dbxtest::freshListForm();
    leseList();
}

// Changes of the program itself, one picked at random.
void changeByProgram(std::mt19937& random) {
    dbxtest::Boxes boxes;
    switch (random() % 5) {
    case 0:
        dbxtest::setCurrent(station(random, pick(random)));
        writeDbx();
        break;
    case 1:
        dbxtest::setCurrent(station(random, pick(random)));
        editDbx();
        break;
    case 2:
        dbxtest::setSuchtext(pick(random));
        deleteDbx();
        break;
    case 3:
        dbxtest::writeFile(dbxfile::kUpdate, stations(random, 1 + static_cast<int>(random() % 4)));
        updateDbx();
        break;
    default:
        list();
    }
}

// What another program does to the folder, as the command-line tool does it: under the lock,
// through the file layer, or a whole new directory put in place by a rename.
void changeByAnother(std::mt19937& random) {
    char record[dbxfile::kRecordSize];
    const std::string one = station(random, pick(random));
    switch (random() % 5) {
    case 0:
        dbxfile::appendRecord(dbxfile::kDatabase, one.data());
        break;
    case 1:
        dbxfile::replaceOrAppend(dbxfile::kDatabase, one.data());
        break;
    case 2:
        dbxfile::deleteRecords(pick(random), record);
        break;
    case 3:
        dbxtest::writeFile("another.upd", stations(random, 3));
        dbxfile::mergeUpdate("another.upd", dbxfile::kDatabase, record);
        break;
    default: {
        dbxfile::FolderLock lock(dbxfile::FolderLock::Exclusive);
        dbxtest::writeFile("another.dbx", stations(random, 20 + static_cast<int>(random() % 20), kFirstStored));
        dbxfile::os::replace("another.dbx", dbxfile::kDatabase);
    }
    }
}

// Another process's changes for `seconds`, a few milliseconds apart.
int changeForAWhile(unsigned seed, int seconds) {
    std::mt19937 random(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        changeByAnother(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + random() % 10));
    }
    return 0;
}

#ifdef _WIN32
const dbxtest::ChildRole kChanger("change-for-a-while", [](const std::vector<std::string>& arguments) {
    return changeForAWhile(static_cast<unsigned>(std::stoul(arguments.at(0))), std::stoi(arguments.at(1)));
});
#endif

class CallsignIndex : public testing::Test {
protected:
    static void SetUpTestSuite() { dbxtest::openWindows(); }
    void TearDown() override { dbxfile::keepCallsignIndex(nullptr); }
    dbxtest::Folder folder;
};

TEST_F(CallsignIndex, HoldsThroughTheProgramsOwnChangesAndNotThroughAnothers) {
    std::mt19937 random(7);
    dbxtest::writeFile(dbxfile::kDatabase, stations(random, 50, kFirstStored) + "frag");
    list();
    ASSERT_TRUE(dbxfile::callsignIndexHolds()) << "the listing made it";
    int fromIndex = 0;
    for (const auto& call : kCalls) expectSameLookup(call, &fromIndex);
    EXPECT_EQ(fromIndex, static_cast<int>(kCalls.size()));

    struct Step {
        const char* what;
        std::function<void()> change;
        bool holds;
    };
    const Step steps[] = {
        {"an append", [&] { dbxtest::setCurrent(station(random, "NEW1")); writeDbx(); }, true},
        {"a save over a stored station", [&] { dbxtest::setCurrent(station(random, "K1XY")); editDbx(); }, true},
        {"a save of a new one", [&] { dbxtest::setCurrent(station(random, "NEW2")); editDbx(); }, true},
        {"a merge", [&] { dbxtest::writeFile(dbxfile::kUpdate, station(random, "NEW3") + station(random, "G4AAA")); updateDbx(); }, true},
        {"a deletion", [&] { dbxtest::setSuchtext("NEW1"); deleteDbx(); }, false},
        {"another program's append",
         [&] {
             std::ofstream(dbxfile::kDatabase, std::ios::binary | std::ios::app) << station(random, "NEW4");
         },
         false},
        {"another program's file put in place",
         [&] { dbxtest::writeFile("x.dbx", stations(random, 50, kFirstStored)); dbxfile::os::replace("x.dbx", dbxfile::kDatabase); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(dbxfile::callsignIndexHolds()) << "before";
        {
            dbxtest::Boxes boxes;
            step.change();
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{});
        }
        EXPECT_EQ(dbxfile::callsignIndexHolds(), step.holds);
        for (const char* call : {"NEW1", "NEW2", "NEW3", "NEW4", "K1XY", "G4AAA", "ZZ9ZZZ"})
            expectSameLookup(call, &fromIndex);
        EXPECT_TRUE(dbxfile::callsignIndexHolds()) << "the lookup that read the file made it anew";
    }
}

TEST_F(CallsignIndex, LookupsAgreeWithTheScanWhileAnotherProcessChangesTheFolder) {
    std::mt19937 random(11);
    dbxtest::writeFile(dbxfile::kDatabase, stations(random, 40, kFirstStored));
    list();
    constexpr int kSeconds = 3;
#ifdef _WIN32
    void* another = dbxtest::startChild("change-for-a-while", {"5", std::to_string(kSeconds)});
    ASSERT_NE(another, nullptr);
#else
    const pid_t another = fork();
    if (another == 0) _exit(changeForAWhile(5, kSeconds));
#endif
    int fromIndex = 0, lookups = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
    while (std::chrono::steady_clock::now() < end && !HasFailure()) {
        if (random() % 3 == 0) changeByProgram(random);
        expectSameLookup(pick(random, kCalls.size()), &fromIndex);
        ++lookups;
        // The lock is free for a while: long enough, now and then, for the other process's
        // next try to take it.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 12));
    }
#ifdef _WIN32
    EXPECT_EQ(dbxtest::childOutcome(another), "exit 0");
#else
    int status = 0;
    ASSERT_EQ(waitpid(another, &status, 0), another);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
    EXPECT_GT(fromIndex, lookups / 10) << "of " << lookups << " lookups, too few were answered by the index";
}

}  // namespace
