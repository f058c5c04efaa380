// The program's operations and the file layer against the plain transcription in reference.h:
// the same generated folder in two fresh directories, one operation in each, and everything
// compared byte for byte: every file left in the folder, calldbx, suchtext, the results, the
// deletion's cursor and the list's lines.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "codepage/codepage.h"
#include "support/dbx_fixture.h"
#include "support/generate.h"
#include "support/reference.h"

namespace {

using generate::Case;
using Files = std::map<std::string, std::string>;
constexpr std::size_t kRecord = dbxtest::kRecord;

void place(const Case& c) {
    if (c.database) dbxtest::writeFile(dbxfile::kDatabase, *c.database);
    if (c.update) dbxtest::writeFile(dbxfile::kUpdate, *c.update);
    if (c.staleTemp) dbxtest::writeFile(dbxfile::kTemp, *c.staleTemp);
}

Files folderFiles() {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename() != dbxfile::kLockFile)  // the instances' lock, not the directory's
            files[entry.path().filename().string()] = dbxtest::readFile(entry.path().string());
    return files;
}

// Runs `op` in a fresh folder holding the case's files and returns every file it left there.
Files inFolder(const Case& c, const std::function<void()>& op) {
    dbxtest::Folder folder;
    place(c);
    op();
    return folderFiles();
}

testing::AssertionResult sameBytes(const std::string& expected, const std::string& actual) {
    if (expected == actual) return testing::AssertionSuccess();
    auto at = static_cast<std::size_t>(
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
    return testing::AssertionFailure() << expected.size() << " bytes expected, " << actual.size()
                                       << " found; first difference at byte " << at << " (record " << at / kRecord
                                       << ", byte " << at % kRecord << ")";
}

testing::AssertionResult sameFiles(const Files& expected, const Files& actual) {
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) return testing::AssertionFailure() << name << " is missing";
        if (auto same = sameBytes(bytes, found->second); !same)
            return testing::AssertionFailure() << name << ": " << same.message();
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.count(name)) return testing::AssertionFailure() << name << " should not exist";
    return testing::AssertionSuccess();
}

testing::AssertionResult sameLines(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
        if (expected[i] != actual[i])
            return testing::AssertionFailure() << "line " << i << ": expected \"" << generate::printable(expected[i])
                                               << "\", found \"" << generate::printable(actual[i]) << "\"";
    if (expected.size() == actual.size()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << expected.size() << " lines expected, " << actual.size() << " found";
}

// The order of a sorted list box filled in file order: lines equal but for case keep theirs.
// Windows' own list box sorts as CompareString does, which passes over hyphens and soft
// hyphens, and puts a line before those equal to it: there only the lines themselves are
// compared, both sides sorted alike.
std::vector<std::string> inListOrder(std::vector<std::string> lines) {
#ifdef _WIN32
    std::sort(lines.begin(), lines.end());
#else
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return codepage::compareAnsiNoCase(a, b) < 0; });
#endif
    return lines;
}

// The list box's lines, as inListOrder has them.
std::vector<std::string> listed() {
#ifdef _WIN32
    return inListOrder(dbxtest::listLines());
#else
    return dbxtest::listLines();
#endif
}

std::string cString(const char* text, std::size_t capacity) { return {text, strnlen(text, capacity)}; }

// What an operation leaves behind. Only the text of suchtext counts: the bytes after its
// terminator are never read.
struct Outcome {
    Files files;
    int result = 0;
    std::string calldbx, suchtext;
    std::int32_t recseek = 0;
    std::int16_t ende = 0;
    std::vector<std::string> lines;
};

reference::State referenceState(const Case& c) {
    reference::State s{};
    std::memcpy(s.calldbx, c.calldbx.data(), kRecord);
    std::memcpy(s.suchtext, c.suchtext.data(), c.suchtext.size());
    s.recseek = c.recseek;
    s.ende = c.ende;
    return s;
}

Outcome byReference(const Case& c, const std::function<int(reference::State&, Outcome&)>& op) {
    Outcome o;
    reference::State s = referenceState(c);
    o.files = inFolder(c, [&] { o.result = op(s, o); });
    o.calldbx.assign(s.calldbx, kRecord);
    o.suchtext = cString(s.suchtext, sizeof s.suchtext);
    o.recseek = s.recseek;
    o.ende = s.ende;
    return o;
}

Outcome byProgram(const Case& c, const std::function<int(Outcome&)>& op) {
    Outcome o;
    dbxtest::Boxes boxes;
    dbxtest::setCurrent(c.calldbx);
    dbxtest::setSuchtext(c.suchtext);
    recseek = c.recseek;
    ende = c.ende;
    o.files = inFolder(c, [&] { o.result = op(o); });
    o.calldbx = dbxtest::current();
    o.suchtext = cString(suchtext, sizeof suchtext);
    o.recseek = recseek;
    o.ende = ende;
    return o;
}

enum Compared { Result = 1, Calldbx = 2, Suchtext = 4, Cursor = 8, Lines = 16 };

void expectSame(const Outcome& expected, const Outcome& actual, int compared) {
    EXPECT_TRUE(sameFiles(expected.files, actual.files));
    if (compared & Result) {
        EXPECT_EQ(expected.result, actual.result);
    }
    if (compared & Calldbx) {
        EXPECT_TRUE(sameBytes(expected.calldbx, actual.calldbx)) << "calldbx";
    }
    if (compared & Suchtext) {
        EXPECT_EQ(generate::printable(expected.suchtext), generate::printable(actual.suchtext)) << "suchtext";
    }
    if (compared & Cursor) {
        EXPECT_EQ(expected.recseek, actual.recseek) << "recseek";
        EXPECT_EQ(expected.ende, actual.ende) << "ende";
    }
    if (compared & Lines) {
        EXPECT_TRUE(sameLines(expected.lines, actual.lines));
    }
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = generate::standardCases();
    return all;
}

class Equivalence : public testing::Test {
protected:
    static void SetUpTestSuite() { dbxtest::openWindows(); }

    // Stops at the first case that differs: the smallest seeds come first.
    void forEachCase(const std::function<void(const Case&)>& check) {
        for (const auto& c : cases()) {
            SCOPED_TRACE(generate::describe(c));
            check(c);
            if (HasFailure()) return;
        }
    }
};

TEST_F(Equivalence, ReadDbxTakesTheFirstWholeRecordOfSuchtext) {
    forEachCase([](const Case& c) {
        auto expected = byReference(c, [](reference::State& s, Outcome&) { return reference::readDbx(s); });
        auto actual = byProgram(c, [](Outcome&) { return readDbx(); });
        expectSame(expected, actual, Result | Calldbx | Suchtext);
    });
}

TEST_F(Equivalence, LeseListShowsALineForEvery438Bytes) {
    forEachCase([](const Case& c) {
        auto expected = byReference(c, [](reference::State&, Outcome& o) {
            o.lines = inListOrder(reference::leseList());
            return 0;
        });
        auto actual = byProgram(c, [](Outcome& o) {
            SendDlgItemMessage(lDlg, 215, LB_RESETCONTENT, 0, 0);
            leseList();
            o.lines = listed();
            return 0;
        });
        expectSame(expected, actual, Calldbx | Suchtext | Lines);
    });
}

TEST_F(Equivalence, WriteDbxAppendsBehindTheLastWholeRecord) {
    forEachCase([](const Case& c) {
        auto expected = byReference(c, [](reference::State& s, Outcome&) { return reference::writeDbx(s); });
        auto actual = byProgram(c, [](Outcome&) { return writeDbx(); });
        expectSame(expected, actual, Result | Calldbx | Suchtext);
    });
}

TEST_F(Equivalence, EditDbxReplacesTheFirstRecordOfItsCallsignOrAppends) {
    forEachCase([](const Case& c) {
        auto expected = byReference(c, [](reference::State& s, Outcome&) { return reference::editDbx(s); });
        auto actual = byProgram(c, [](Outcome&) { return editDbx(); });
        expectSame(expected, actual, Result | Calldbx | Suchtext);
    });
}

TEST_F(Equivalence, DeleteDbxKeepsEveryOtherWholeRecordInOrder) {
    forEachCase([](const Case& c) {
        auto expected = byReference(c, [](reference::State& s, Outcome&) { return reference::deleteDbx(s); });
        auto actual = byProgram(c, [](Outcome&) { return deleteDbx(); });
        expectSame(expected, actual, Result | Calldbx | Suchtext | Cursor);
        EXPECT_FALSE(actual.files.count(dbxfile::kTemp));
    });
}

TEST_F(Equivalence, UpdateDbxMergesEveryWholeUpdateRecord) {
    forEachCase([](const Case& c) {
        auto expected = byReference(c, [](reference::State& s, Outcome&) { return reference::updateDbx(s); });
        auto actual = byProgram(c, [](Outcome&) { return updateDbx(); });
        expectSame(expected, actual, Result | Calldbx | Suchtext);
    });
}

// The file layer's own entry points, with keys the search text cannot hold: 12 bytes and more,
// and whole records without a terminator.
TEST_F(Equivalence, FindFirstAgreesWithTheScan) {
    forEachCase([](const Case& c) {
        dbxtest::Folder folder;
        place(c);
        for (const auto& key : c.keys) {
            SCOPED_TRACE("key \"" + generate::printable(key) + "\"");
            char expected[kRecord], actual[kRecord];
            std::int32_t expectedOffset = -1;
            int result = reference::findFirst(key, expected, &expectedOffset);
            const dbxfile::Found hit = dbxfile::findFirst(dbxfile::kDatabase, key, actual);
            EXPECT_EQ(hit.status == dbxfile::Status::NoFile, result < 0);
            if (result < 0) continue;
            EXPECT_EQ(hit.found, result == 1);
            if (result != 1 || !hit.found) continue;
            EXPECT_EQ(hit.offset, expectedOffset);
            EXPECT_TRUE(sameBytes(std::string(expected, kRecord), std::string(actual, kRecord)));
        }
    });
}

TEST_F(Equivalence, DeleteRecordsAgreesWithTheTempFileDeletion) {
    forEachCase([](const Case& c) {
        for (const auto& key : c.keys) {
            SCOPED_TRACE("key \"" + generate::printable(key) + "\"");
            reference::State s = referenceState(c);
            reference::Tally tally;
            int result = 0;
            Files expected = inFolder(c, [&] { result = reference::deleteKey(s, key, &tally); });
            char last[kRecord];
            dbxfile::Deletion deletion;
            Files actual = inFolder(c, [&] { deletion = dbxfile::deleteRecords(key, last); });
            EXPECT_TRUE(sameFiles(expected, actual));
            EXPECT_EQ(deletion.status == dbxfile::Status::Done, result == 1);
            if (result != 1) continue;
            std::int32_t wholeRecords = s.recseek / static_cast<std::int32_t>(kRecord) - 1;
            EXPECT_EQ(deletion.wholeRecords, wholeRecords);
            EXPECT_EQ(deletion.kept, tally.appended);
            EXPECT_EQ(deletion.hadRecord, wholeRecords > 0);
            if (wholeRecords > 0 && deletion.hadRecord) {
                EXPECT_TRUE(sameBytes(std::string(s.calldbx, kRecord), std::string(last, kRecord))) << "last record";
            }
        }
    });
}

TEST_F(Equivalence, MergeUpdateAgreesWithTheNestedScan) {
    forEachCase([](const Case& c) {
        reference::State s = referenceState(c);
        reference::Tally tally;
        int result = 0;
        Files expected = inFolder(c, [&] { result = reference::updateDbx(s, &tally); });
        char last[kRecord];
        dbxfile::Merge merge;
        Files actual = inFolder(c, [&] { merge = dbxfile::mergeUpdate(dbxfile::kUpdate, dbxfile::kDatabase, last); });
        EXPECT_TRUE(sameFiles(expected, actual));
        EXPECT_EQ(merge.status == dbxfile::Status::Done, result == 1);
        EXPECT_EQ(merge.updateMissing, tally.updateMissing);
        EXPECT_EQ(merge.databaseMissing, tally.databaseMissing);
        EXPECT_EQ(merge.replaced, tally.replaced);
        EXPECT_EQ(merge.appended, tally.appended);
        if (tally.appended > 0 && merge.appended > 0) {
            EXPECT_TRUE(sameBytes(std::string(s.calldbx, kRecord), std::string(last, kRecord))) << "last appended";
        }
    });
}

}  // namespace
