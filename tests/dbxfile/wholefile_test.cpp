// A file written whole beside its target: where links lead, what the rename keeps, and that a
// failure leaves neither a temporary file nor a changed target.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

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

mode_t permissions(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool write(dbxfile::WholeFile& file, const std::string& bytes) {
    return ::write(file.fd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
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
}

TEST_F(WholeFileTest, NewFileGetsTheUmasksPermissions) {
    const mode_t before = umask(027);
    dbxfile::WholeFile file;
    const bool begun = file.begin("new");
    umask(before);
    ASSERT_TRUE(begun);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(permissions("new"), 0640u);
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
    mkdir("other", 0755);  // a folder took the name meanwhile: the rename cannot replace it
    errno = 0;
    EXPECT_FALSE(failing.commit());
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(names(), (std::set<std::string>{"other", "target"}));
    EXPECT_EQ(readFile("target"), "old");
}

TEST_F(WholeFileTest, BeginRefusesWhatARenameWouldTurnIntoAPlainFile) {
    mkdir("folder", 0755);
    symlink("folder", "folder-link");
    mkfifo("fifo", 0644);
    const std::set<std::string> before = names();
    for (const auto& [path, error] : {std::pair{"folder", EISDIR}, {"folder-link", EISDIR}, {"missing/", EISDIR},
                                      {"fifo", EINVAL}, {"missing/file", ENOENT}}) {
        dbxfile::WholeFile file;
        errno = 0;
        EXPECT_FALSE(file.begin(path)) << path;
        EXPECT_EQ(errno, error) << path;
    }
    EXPECT_EQ(names(), before);
}

}  // namespace
