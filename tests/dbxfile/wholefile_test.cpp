// A file written whole beside its target: where links lead, what the rename keeps, and that a
// failure leaves neither a temporary file nor a changed target.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "dbxfile/os.h"
#include "dbxfile/wholefile.h"
#include "support/station_files.h"

namespace {

namespace fs = std::filesystem;
using namespace dbxtest;

// Every name under the folder, links and hidden files too.
std::set<std::string> names(const std::string& folder = ".") {
    std::set<std::string> all;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        all.insert(e.path().lexically_relative(folder).string());
    return all;
}

#ifdef _WIN32
constexpr const char* kNoLinks = "a symbolic link on Windows is a reparse point that needs a privilege to make";
#else
mode_t permissions(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
#endif

bool write(dbxfile::WholeFile& file, const std::string& bytes) {
    return dbxfile::os::writeNext(file.fd(), bytes.data(), bytes.size());
}

class WholeFileTest : public ::testing::Test {
protected:
    Folder folder;
};

struct Resolution {
    const char* name;
    const char* path;
    const char* expected;  // "" when it cannot be resolved
};

class FinalTarget : public WholeFileTest, public ::testing::WithParamInterface<Resolution> {};

TEST_P(FinalTarget, IsWhereAWriteThroughTheLinksLands) {
#ifdef _WIN32
    GTEST_SKIP() << kNoLinks;
#else
    mkdir("a", 0755);
    mkdir("b", 0755);
    writeFile("b/file", "x");
    symlink("../b/file", "a/up");        // relative to a/, not to the current folder
    symlink("up", "a/again");            // a chain
    symlink("missing", "b/dangling");    // its target's name, which does not exist
    symlink("/nonexistent/x", "abs");    // absolute
    symlink("loop2", "loop1");
    symlink("loop1", "loop2");
    symlink("b", "folder");
    const Resolution& c = GetParam();
    errno = 0;
    const std::string got = dbxfile::finalTarget(c.path);
    const int error = errno;
    EXPECT_EQ(got, c.expected);
    if (got.empty()) {
        EXPECT_EQ(error, ELOOP);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, FinalTarget, ::testing::Values(
    Resolution{"plain_file", "b/file", "b/file"},
    Resolution{"new_name", "b/new", "b/new"},
    Resolution{"relative_link_read_against_its_folder", "a/up", "a/../b/file"},
    Resolution{"chain", "a/again", "a/../b/file"},
    Resolution{"dangling_link_ends_at_its_target", "b/dangling", "b/missing"},
    Resolution{"absolute_link", "abs", "/nonexistent/x"},
    Resolution{"link_inside_the_path_stays", "folder/dangling", "folder/missing"},
    Resolution{"loop_ends", "loop1", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WholeFileTest, CommitReplacesTheTargetOfTheLinkAndKeepsLinkAndMode) {
#ifdef _WIN32
    GTEST_SKIP() << kNoLinks;
#else
    mkdir("data", 0755);
    writeFile("data/target", "old");
    chmod("data/target", 0600);
    symlink("data/target", "link");
    dbxfile::WholeFile file;
    ASSERT_TRUE(file.begin("link"));
    EXPECT_EQ(file.finalPath(), "data/target");
    EXPECT_EQ(names().size(), 4u) << "the temporary file lies beside the target";
    EXPECT_EQ(names("data").size(), 2u);
    ASSERT_TRUE(write(file, "new"));
    EXPECT_EQ(readFile("data/target"), "old") << "nothing shows before the commit";
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readFile("data/target"), "new");
    EXPECT_EQ(permissions("data/target"), 0600u);
    EXPECT_EQ(fs::read_symlink("link"), "data/target");
    EXPECT_EQ(names(), (std::set<std::string>{"data", "data/target", "link"}));
#endif
}

TEST_F(WholeFileTest, NewFileGetsTheUmasksPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no umask: a new file is writable unless made read-only";
#else
    const mode_t before = umask(027);
    dbxfile::WholeFile file;
    const bool begun = file.begin("new");
    umask(before);
    ASSERT_TRUE(begun);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(permissions("new"), 0640u);
#endif
}

TEST_F(WholeFileTest, CommitIfAbsentNeverReplaces) {
    dbxfile::WholeFile first, second;
    ASSERT_TRUE(first.begin("target"));
    ASSERT_TRUE(second.begin("target"));
    ASSERT_TRUE(write(first, "first"));
    ASSERT_TRUE(write(second, "second"));
    ASSERT_TRUE(first.commitIfAbsent());
    errno = 0;
    EXPECT_FALSE(second.commitIfAbsent());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile("target"), "first");
    EXPECT_EQ(names(), std::set<std::string>{"target"});
}

TEST_F(WholeFileTest, AbandonedOrFailedLeavesTheTargetAndNoTemporaryFile) {
    writeFile("target", "old");
    {
        dbxfile::WholeFile abandoned;
        ASSERT_TRUE(abandoned.begin("target"));
        ASSERT_TRUE(write(abandoned, "new"));
    }
    EXPECT_EQ(names(), std::set<std::string>{"target"});
    dbxfile::WholeFile failing;
    ASSERT_TRUE(failing.begin("other"));
    fs::create_directory("other");  // a folder took the name meanwhile: the rename cannot replace it
    errno = 0;
    EXPECT_FALSE(failing.commit());
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(names(), (std::set<std::string>{"other", "target"}));
    EXPECT_EQ(readFile("target"), "old");
}

TEST_F(WholeFileTest, BeginRefusesWhatARenameWouldTurnIntoAPlainFile) {
    fs::create_directory("folder");
#ifdef _WIN32
    // No FIFO and no link can be made on Windows.
    const std::pair<const char*, int> cases[] = {{"folder", EISDIR}, {"missing/", EISDIR}, {"missing/file", ENOENT}};
#else
    symlink("folder", "folder-link");
    mkfifo("fifo", 0644);
    const std::pair<const char*, int> cases[] = {{"folder", EISDIR}, {"folder-link", EISDIR}, {"missing/", EISDIR},
                                                 {"fifo", EINVAL}, {"missing/file", ENOENT}};
#endif
    const std::set<std::string> before = names();
    for (const auto& [path, error] : cases) {
        dbxfile::WholeFile file;
        errno = 0;
        EXPECT_FALSE(file.begin(path)) << path;
        EXPECT_EQ(errno, error) << path;
    }
    EXPECT_EQ(names(), before);
}

// Another program that holds the target open for a moment (on Windows a virus scanner, say)
// delays the replace; it does not fail it.
TEST_F(WholeFileTest, AReplaceWaitsForAMomentaryHolderOfTheTarget) {
    writeFile("target", "old");
    writeFile("copy", "new");
    const dbxfile::os::Handle holder = dbxfile::os::open("target", dbxfile::os::Read);
    ASSERT_NE(holder, dbxfile::os::kNoFile);
    std::thread letGo([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dbxfile::os::close(holder);
    });
    const bool replaced = dbxfile::os::replace("copy", "target");
    letGo.join();
    EXPECT_TRUE(replaced) << errno;
    EXPECT_EQ(readFile("target"), "new");
    EXPECT_FALSE(exists("copy"));
}

}  // namespace
