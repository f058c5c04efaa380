// The dbxtool program on CSV files far larger than its memory: run with its address space
// limited to 256 MB, it must finish the import or refuse it cleanly, within the limit.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#endif

#include "support/dbxtool_fixture.h"

// AddressSanitizer reserves terabytes of address space: no limit on it can hold there.
#if defined(__SANITIZE_ADDRESS__)
#define DBXTOOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DBXTOOL_TEST_ASAN 1
#endif
#endif

#ifdef _WIN32
namespace dbxtooltest {
namespace {

// Windows' counterpart of an address-space limit is a job's memory limit, which Wine takes and
// never enforces: an allocation far past it succeeds.
constexpr const char* kNoLimit = "Wine enforces no job memory limit, Windows' counterpart of an address-space limit";
TEST_F(Dbxtool, AQuotedFieldOfHundredsOfMegabytesIsRefusedOrCutWithinTheLimit) { GTEST_SKIP() << kNoLimit; }
TEST_F(Dbxtool, MillionsOfOneLetterRowsAreImportedWithinTheLimit) { GTEST_SKIP() << kNoLimit; }

}  // namespace
}  // namespace dbxtooltest
#else
namespace dbxtooltest {
namespace {

constexpr rlim_t kAddressSpace = rlim_t{256} << 20;

#ifdef DBXTOOL_TEST_ASAN
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "an address-space limit means nothing under AddressSanitizer"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() static_cast<void>(0)
#endif

// Copies the file into the pipe, then closes it; stops when the reader has gone.
void feed(const std::string& file, int pipe) {
    const int from = open(file.c_str(), O_RDONLY);
    std::vector<char> block(1 << 16);
    for (ssize_t n; from >= 0 && (n = read(from, block.data(), block.size())) > 0;)
        if (write(pipe, block.data(), static_cast<std::size_t>(n)) != n) break;
    if (from >= 0) close(from);
    close(pipe);
}

// Runs the dbxtool program in a child whose address space is limited, with `input` as its
// standard input (through a pipe when `piped`) and its output in out.txt and err.txt; returns
// its exit status.
int runLimited(const std::vector<std::string>& arguments, const std::string& input = "/dev/null",
               bool piped = false) {
    std::vector<char*> argv{const_cast<char*>(DBXTOOL_PROGRAM)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int ends[2] = {-1, -1};
    if (piped && pipe(ends) != 0) return -1;
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{kAddressSpace, kAddressSpace};
        const int in = piped ? ends[0] : open(input.c_str(), O_RDONLY);
        const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (piped) close(ends[1]);
        if (setrlimit(RLIMIT_AS, &limit) != 0 || in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 ||
            dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        execv(DBXTOOL_PROGRAM, argv.data());
        _exit(127);
    }
    if (piped) {
        close(ends[0]);
        feed(input, ends[1]);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a file in pieces, so that the test itself never holds it.
class PieceWriter {
public:
    explicit PieceWriter(const char* path) : file_(std::fopen(path, "wb")) {}
    ~PieceWriter() { std::fclose(file_); }
    PieceWriter& operator<<(std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), file_);
        return *this;
    }

private:
    std::FILE* file_;
};

std::int64_t sizeOf(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::string recordAt(const char* path, std::int64_t index) {
    std::string record(kRecord, '\0');
    const int fd = open(path, O_RDONLY);
    const ssize_t got = fd < 0 ? -1 : pread(fd, record.data(), kRecord, static_cast<off_t>(index) * kRecord);
    if (fd >= 0) close(fd);
    return got == static_cast<ssize_t>(kRecord) ? record : std::string();
}

// One quoted name of 300 MB, with line breaks and doubled quotes in it, between two fine rows.
// Refused, the message quotes only its start; cut, the row after it is still imported.
TEST_F(Dbxtool, AQuotedFieldOfHundredsOfMegabytesIsRefusedOrCutWithinTheLimit) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    const std::string hans = makeRecord("DK0XYZ", "Hans Beispiel");
    writeFile("quintara.dbx", hans);
    {
        PieceWriter csv("huge.csv");
        csv << "call,name\r\nDL1ABC,\"";
        std::string megabyte;
        while (megabyte.size() < (1 << 20)) megabyte += "x\"\"\r\nyyyyyy ";  // x"<CR><LF>yyyyyy<blank>
        for (int i = 0; i < 300; ++i) csv << megabyte;
        csv << "\"\r\nDK0XYZ,after\r\n";
    }
    for (const bool piped : {false, true}) {
        EXPECT_EQ(runLimited({"import", piped ? "-" : "huge.csv"}, "huge.csv", piped), 2) << readFile("err.txt");
        const std::string err = readFile("err.txt");
        EXPECT_LT(err.size(), 300u) << err.substr(0, 300);
        EXPECT_NE(err.find("line 2, name: \"x\""), std::string::npos) << err.substr(0, 300);
        EXPECT_NE(err.find("...\" has more than"), std::string::npos) << err.substr(0, 300);
        EXPECT_EQ(readFile("quintara.dbx"), hans);
    }
    EXPECT_EQ(runLimited({"import", "huge.csv", "--truncate"}), 0) << readFile("err.txt");
    EXPECT_EQ(readFile("out.txt"), "imported 2 rows: 1 replaced, 1 added\n");
    const std::string after = readFile("quintara.dbx");
    ASSERT_EQ(after.size(), 2 * kRecord);
    EXPECT_EQ(field(after, 2), "after");
    EXPECT_EQ(field(after.substr(kRecord), 2), std::string("x\"\r\nyyyyyy x\"\r\nyyyyyy x\"\r\nyyyyyy"));
}

// Two million one-letter rows would take 876 MB as records: read from a file into a stored
// directory (the k-th row of a letter over its k-th station, the rest added), and through a
// pipe into a folder without one.
TEST_F(Dbxtool, MillionsOfOneLetterRowsAreImportedWithinTheLimit) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    constexpr std::int64_t kRows = 2'000'000;
    {
        PieceWriter csv("letters.csv");
        csv << "call\n";
        std::string piece;
        for (std::int64_t row = 0; row < kRows; ++row) {
            piece += static_cast<char>('A' + row % 26);
            piece += '\n';
            if (piece.size() >= (1 << 16)) csv << std::exchange(piece, std::string());
        }
        csv << piece;
    }
    const std::string stored = join({makeRecord("B", "first B"), makeRecord("A", "first A"), makeRecord("B", "2nd B")});
    const struct {
        bool piped;
        const char* output;
        std::int64_t records;
    } cases[] = {
        {false, "imported 2000000 rows: 3 replaced, 1999997 added\n", kRows},
        {true, "imported 2000000 rows: 0 replaced, 2000000 added\n", kRows},
    };
    for (const auto& c : cases) {
        if (c.piped)
            unlink("quintara.dbx");
        else
            writeFile("quintara.dbx", stored);
        EXPECT_EQ(runLimited({"import", c.piped ? "-" : "letters.csv"}, "letters.csv", c.piped), 0)
            << readFile("err.txt");
        EXPECT_EQ(readFile("out.txt"), c.output);
        EXPECT_EQ(sizeOf("quintara.dbx"), c.records * static_cast<std::int64_t>(kRecord));
        // The last row, a B (1999999 % 26 is 1), is added last; the second B over the 2nd station.
        EXPECT_EQ(recordAt("quintara.dbx", c.records - 1), makeRecord("B"));
        if (!c.piped) {
            EXPECT_EQ(recordAt("quintara.dbx", 2), makeRecord("B", "2nd B"));
        }
    }
}

}  // namespace
}  // namespace dbxtooltest
#endif
