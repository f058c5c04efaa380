// The sample folder of the first start: made when missing, never over the user's own files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/station_files.h"

namespace {

namespace fs = std::filesystem;

// Runs the program at MAKE_SAMPLE_PATH as a child process and checks the files it leaves behind.
// Each test gets a temporary root holding a tiny help page; makeSample passes the work folder and
// that page on and returns the exit code, and the files are then read back and compared.
std::string slurp(const fs::path& p) { return dbxtest::readFile(p.string()); }

int makeSample(const fs::path& folder, const fs::path& help) {
    pid_t child = fork();
    if (child == 0) {
        execl(MAKE_SAMPLE_PATH, MAKE_SAMPLE_PATH, folder.c_str(), help.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without running the test program's exit
        // handlers or flushing its copied buffers a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which fails the callers' check for
    // 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SampleFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quintara-sample-XXXXXX").string();
        // mkdtemp replaces the six X in place, so the pattern has to be a writable string.
        root = mkdtemp(pattern.data());
        help = root / "help.htm";
        std::ofstream(help) << "<!DOCTYPE html><title>help</title>";
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root, help;
};

TEST_F(SampleFolder, AFreshFolderGetsStationsPicturesAnUpdateAndTheHelpPage) {
    fs::path work = root / "work";
    ASSERT_EQ(makeSample(work, help), 0);
    std::string directory = slurp(work / "quintara.dbx");
    // The file must consist of whole 438-byte records, 18 to 22 of them.
    EXPECT_EQ(directory.size() % 438, 0u);
    EXPECT_GE(directory.size() / 438, 18u);
    EXPECT_LE(directory.size() / 438, 22u);
    EXPECT_EQ(slurp(work / "quintara.upd").size(), 3 * 438u) << "one change and two new stations";
    EXPECT_EQ(slurp(work / "quintr_e.htm"), slurp(help));
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(work))
        pictures += entry.path().extension() == ".BMP" || entry.path().extension() == ".PNG";
    EXPECT_EQ(pictures, 2);
}

TEST_F(SampleFolder, TheUsersOwnDirectoryIsNeverTouched) {
    fs::path work = root / "work";
    fs::create_directories(work);
    std::ofstream(work / "quintara.dbx", std::ios::binary) << std::string(438, 'u');
    std::ofstream(work / "quintara.upd", std::ios::binary) << "mine";
    ASSERT_EQ(makeSample(work, help), 0);
    EXPECT_EQ(slurp(work / "quintara.dbx"), std::string(438, 'u'));
    EXPECT_EQ(slurp(work / "quintara.upd"), "mine");
}

}  // namespace
