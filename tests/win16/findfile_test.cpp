#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test searches its own fresh directory, made the current one for the test's length.
class FindFile : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::string templ = (fs::temp_directory_path() / "findfile_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    static void touch(const std::string& name, const std::string& content = "") {
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
    }

    // Every name the search yields, in the order it yields them.
    static std::vector<std::string> find(const char* pattern, int attrib = 0) {
        std::vector<std::string> names;
        ffblk block{};
        for (int rc = findfirst(pattern, &block, attrib); rc == 0; rc = findnext(&block))
            names.emplace_back(block.ff_name);
        return names;
    }
    static std::vector<std::string> findSorted(const char* pattern, int attrib = 0) {
        auto names = find(pattern, attrib);
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path previous_;
    fs::path dir_;
};

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << '"' << c.pattern << "\" " << (c.matches ? "finds" : "misses") << " \"" << c.name << '"';
}

class FindFileMatch : public FindFile, public testing::WithParamInterface<MatchCase> {};

TEST_P(FindFileMatch, FollowsTheDosFieldRules) {
    const MatchCase& c = GetParam();
    touch(c.name);
    const auto found = find(c.pattern);
    if (c.matches)
        EXPECT_EQ(found, std::vector<std::string>{c.name});
    else
        EXPECT_TRUE(found.empty()) << found.front();
}

const MatchCase kMatchCases[] = {
    {"DL1ABC.*", "dl1abc.jpg", true},
    {"DL1ABC.*", "DL1ABC.GIF", true},
    {"DL1ABC.*", "DL1ABC", true},         // '*' in the extension: none at all included
    {"DL1ABC", "DL1ABC", true},
    {"DL1ABC", "DL1ABC.GIF", false},      // no dot: no extension
    {"DL1ABC.", "DL1ABC", true},
    {"DL1ABC.*", "DL1ABCD.GIF", false},
    {"*.*", "X", true},
    {"*.*", "a.b", true},
    {"*", "NOEXT", true},
    {"*", "a.b", false},
    {"DL1AB?.*", "DL1AB.X", true},        // '?' matches the padding
    {"DL1AB?.*", "DL1ABCD.X", false},
    {"?.TXT", "AB.TXT", false},
    {"*.TXT", "notes.txt", true},
    {"*.TX", "notes.txt", false},
    {"*.T*", "notes.txt", true},
    {"*.?", "notes.t", true},
    {"A*B.TXT", "AXYZ.TXT", true},        // what follows '*' in its field is ignored
    {"LONGERNAME.TXT", "LONGERNA.TXT", true},  // the base field holds 8
    {"K?AB.*", "K1AB.dat", true},
    {"K?AB.*", "K1ABC.dat", false},
    {"\xc9T\xc9.*", "\xe9t\xe9.txt", true},  // ÉTÉ finds été: Windows-1252 letters too
    {"", "a", false},
    {".", "a", false},
};
INSTANTIATE_TEST_SUITE_P(Patterns, FindFileMatch, testing::ValuesIn(kMatchCases));

TEST_F(FindFile, OnlyValid83NamesTakePart) {
    for (const char* name : {"ok.txt", "ABCDEFGH.IJK", "longfilename.txt", "has blank.txt", "a.b.c",
                             "name.", "abc.defg", "semi;.txt", "plus+.txt", "eq=.txt", "brack[.txt",
                             "pipe|.txt", "quo\"te.txt", "tab\t.txt", "comma,.c", "ctl\x01.x"})
        touch(name);
    EXPECT_EQ(findSorted("*.*"), (std::vector<std::string>{"ABCDEFGH.IJK", "ok.txt"}));
    EXPECT_TRUE(find("a.b.c").empty());
}

TEST_F(FindFile, DirectoriesOnlyWithFaDirecAndHiddenEntriesNever) {
    touch("file.txt");
    touch(".hidden");
    touch(".hid.txt");
    fs::create_directory("dir");
    fs::create_directory("dir.ext");
    fs::create_directory(".hdir");
    fs::create_symlink("file.txt", "link.txt");
    fs::create_symlink("dir", "ldir");
    fs::create_symlink("nowhere.txt", "dead.txt");
    ASSERT_EQ(mkfifo("fifo", 0644), 0);

    EXPECT_EQ(findSorted("*.*"), (std::vector<std::string>{"file.txt", "link.txt"}));
    EXPECT_EQ(findSorted("*.*", FA_HIDDEN | FA_SYSTEM), (std::vector<std::string>{"file.txt", "link.txt"}));
    EXPECT_EQ(findSorted("*.*", FA_DIREC | FA_HIDDEN),
              (std::vector<std::string>{"dir", "dir.ext", "file.txt", "ldir", "link.txt"}));

    ffblk block{};
    ASSERT_EQ(findfirst("dir", &block, FA_DIREC), 0);
    EXPECT_EQ(block.ff_attrib & (FA_DIREC | FA_ARCH), FA_DIREC);
    ASSERT_EQ(findfirst("file.txt", &block, FA_DIREC), 0);
    EXPECT_EQ(block.ff_attrib & (FA_DIREC | FA_ARCH), FA_ARCH);
}

TEST_F(FindFile, KeepsTheNameAsStoredAndFillsTheBlock) {
    touch("MiXeD.TxT", "hello");
    touch("ro.txt");
    ASSERT_EQ(chmod("ro.txt", 0444), 0);
    // 2021-06-15 13:45:30 local time
    std::tm tm{};
    tm.tm_year = 121, tm.tm_mon = 5, tm.tm_mday = 15, tm.tm_hour = 13, tm.tm_min = 45, tm.tm_sec = 30;
    tm.tm_isdst = -1;
    const timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&tm), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "MiXeD.TxT", times, 0), 0);

    ffblk block{};
    ASSERT_EQ(findfirst("mixed.txt", &block, 0), 0);
    EXPECT_STREQ(block.ff_name, "MiXeD.TxT");
    EXPECT_EQ(block.ff_fsize, 5);
    EXPECT_EQ(block.ff_attrib, FA_ARCH);
    EXPECT_EQ(block.ff_fdate, (41 << 9) | (6 << 5) | 15);
    EXPECT_EQ(block.ff_ftime, (13 << 11) | (45 << 5) | (30 / 2));

    ASSERT_EQ(findfirst("RO.TXT", &block, 0), 0);
    EXPECT_EQ(block.ff_attrib, FA_ARCH | FA_RDONLY);
}

TEST_F(FindFile, APatternWithAPathSeparatorFindsNothing) {
    touch("a.txt");
    fs::create_directory("sub");
    touch("sub/a.txt");
    for (const char* pattern : {"sub/a.txt", "sub/*.*", "sub\\a.txt", "sub\\*.*", "./a.txt", ".\\a.txt",
                                "/*.*", "../*.*"}) {
        ffblk block{};
        errno = 0;
        EXPECT_EQ(findfirst(pattern, &block, FA_DIREC), -1) << pattern << " found " << block.ff_name;
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST_F(FindFile, FindNextWalksEveryMatchOnceThenFails) {
    for (const char* name : {"one.log", "two.log", "three.log", "four.log", "other.txt"}) touch(name);
    std::vector<std::string> names;
    ffblk block{};
    ASSERT_EQ(findfirst("*.LOG", &block, 0), 0);
    do names.emplace_back(block.ff_name);
    while (findnext(&block) == 0 && names.size() < 10);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"four.log", "one.log", "three.log", "two.log"}));
    errno = 0;
    EXPECT_EQ(findnext(&block), -1);  // and again, once finished
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FindFile, TheOrderIsTheDirectorysOwn) {
    for (int i = 0; i < 20; ++i) touch("f" + std::to_string(i) + ".dat");
    std::vector<std::string> inDirectoryOrder;
    for (const auto& entry : fs::directory_iterator("."))  // readdir order, without . and ..
        inDirectoryOrder.push_back(entry.path().filename().string());
    EXPECT_EQ(find("*.dat"), inDirectoryOrder);
}

TEST_F(FindFile, ABlockWithoutASearchFailsQuietly) {
    touch("a.txt");
    touch("b.txt");
    ffblk zero{};
    EXPECT_EQ(findnext(&zero), -1);
    ffblk garbage;
    std::memset(&garbage, 0xA5, sizeof garbage);
    EXPECT_EQ(findnext(&garbage), -1);

    ffblk block{};
    ASSERT_EQ(findfirst("nothing.*", &block, 0), -1);
    EXPECT_EQ(findnext(&block), -1);
}

TEST_F(FindFile, SearchesOnTwoBlocksAreIndependentAndANewSearchReplacesTheOld) {
    for (const char* name : {"a1.aaa", "a2.aaa", "a3.aaa", "b1.bbb", "b2.bbb"}) touch(name);
    ffblk a{}, b{};
    ASSERT_EQ(findfirst("*.AAA", &a, 0), 0);
    ASSERT_EQ(findfirst("*.BBB", &b, 0), 0);
    std::vector<std::string> fromB{b.ff_name};
    while (findnext(&b) == 0) fromB.emplace_back(b.ff_name);
    std::sort(fromB.begin(), fromB.end());
    EXPECT_EQ(fromB, (std::vector<std::string>{"b1.bbb", "b2.bbb"}));
    ASSERT_EQ(findnext(&a), 0);
    EXPECT_EQ(std::string(a.ff_name).substr(0, 1), "a");

    // Restart `a` half-way through: only the new search's entries follow.
    ASSERT_EQ(findfirst("*.BBB", &a, 0), 0);
    std::vector<std::string> fromA{a.ff_name};
    while (findnext(&a) == 0) fromA.emplace_back(a.ff_name);
    std::sort(fromA.begin(), fromA.end());
    EXPECT_EQ(fromA, (std::vector<std::string>{"b1.bbb", "b2.bbb"}));
}

}  // namespace
