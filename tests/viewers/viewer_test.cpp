// The stand-in image viewer, run as its own process in a fresh folder, as the Picture button
// starts it, in its tests' build, which tells what its window shows and ends (I_VIEW32_REPORT).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A 3x2 PNG, a 5x4 GIF and a 7x6 JPEG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12,
    0x16, 0xf1, 0x4d, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xfc,
    0xcf, 0x00, 0x05, 0x4c, 0x30, 0x06, 0x03, 0x00, 0x13, 0x29, 0x01, 0x03, 0x3b, 0xb1, 0x69,
    0x1e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const unsigned char kGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x05, 0x00, 0x04, 0x00, 0xf0, 0x00, 0x00, 0x00, 0x00,
    0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
    0x00, 0x00, 0x05, 0x00, 0x04, 0x00, 0x00, 0x02, 0x04, 0x84, 0x8f, 0x99, 0x05, 0x00, 0x3b};
const unsigned char kJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00,
    0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c,
    0x0a, 0x10, 0x0e, 0x0d, 0x0e, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16,
    0x18, 0x31, 0x23, 0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40,
    0x48, 0x5c, 0x4e, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62,
    0x67, 0x68, 0x67, 0x3e, 0x4d, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff,
    0xc0, 0x00, 0x0b, 0x08, 0x00, 0x06, 0x00, 0x07, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00,
    0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00, 0x08,
    0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x1f, 0xff, 0xd9};

template <size_t N>
std::string bytes(const unsigned char (&data)[N]) {
    return std::string(reinterpret_cast<const char*>(data), N);
}

// An uncompressed BMP, every pixel black; 1 bit a pixel keeps large ones small on disk.
std::string bmp(int width, int height, int bitsPerPixel = 24) {
    const uint32_t rowBytes = (static_cast<uint32_t>(width * bitsPerPixel) + 31) / 32 * 4;
    const uint32_t paletteBytes = bitsPerPixel == 1 ? 8 : 0;
    const uint32_t pixelsAt = 14 + 40 + paletteBytes;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
    std::string out = "BM";
    const auto u16 = [&out](uint32_t v) { out += {char(v & 0xff), char(v >> 8 & 0xff)}; };
    const auto u32 = [&u16](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    for (uint32_t field : {pixelsAt + pixelBytes, 0u, pixelsAt}) u32(field);
    u32(40);
    u32(static_cast<uint32_t>(width));
    u32(static_cast<uint32_t>(height));
    u16(1);
    u16(static_cast<uint32_t>(bitsPerPixel));
    for (uint32_t field : {0u, pixelBytes, 2835u, 2835u, paletteBytes / 4, 0u}) u32(field);
    if (bitsPerPixel == 1) {
        u32(0x000000);
        u32(0xffffff);
    }
    out.append(pixelBytes, '\0');
    return out;
}

// The JPEG with its frame header claiming another size, which a viewer learns before
// decoding it.
std::string claimedSize(std::string jpeg, int width, int height) {
    const size_t frame = jpeg.find("\xff\xc0");
    const int fields[] = {height >> 8, height & 0xff, width >> 8, width & 0xff};
    for (size_t i = 0; i < 4; ++i) jpeg[frame + 5 + i] = char(fields[i]);
    return jpeg;
}

struct Shown {
    int status = -1;  // the exit status, or -1 when it did not exit by itself
    std::map<std::string, std::string> lines;
    std::string line(const std::string& key) const {  // "title", "message" or "size"
        auto found = lines.find(key);
        return found == lines.end() ? "(no " + key + " line)" : found->second;
    }
};

// The offscreen platform with one 800x600 screen, described in `screenFile`.
std::vector<std::string> reportEnvironment(const fs::path& screenFile) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16)) env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + screenFile.string());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

std::map<std::string, std::string> parseReport(const std::string& out) {
    std::map<std::string, std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
}

const char* const kScreen =
    R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 800, "height": 600,)"
    R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

// Runs the viewer in `folder` with exactly these arguments, no shell between.
Shown runViewer(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), I_VIEW32_PATH);
    std::vector<std::string> env = reportEnvironment(folder / "screen.json");
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        alarm(120);  // a viewer that waits for a user is ended, and the test fails
        if (chdir(folder.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return Shown{WIFEXITED(status) ? WEXITSTATUS(status) : -1, parseReport(text)};
}

class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "i_view32_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        write("screen.json", kScreen);
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& name, const std::string& contents) {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << contents;
        written.insert(name);
    }
    Shown run(const std::vector<std::string>& args) { return runViewer(folder, args); }
    // The files in the folder that the test did not write.
    std::set<std::string> strayFiles() const {
        std::set<std::string> stray;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().lexically_relative(folder).string();
            if (entry.is_regular_file() && !written.count(name)) stray.insert(name);
        }
        return stray;
    }

    fs::path folder;
    std::set<std::string> written;
};

void expectPicture(const Shown& shown, const std::string& title, const std::string& size) {
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.line("title"), title);
    EXPECT_EQ(shown.line("message"), "");
    EXPECT_EQ(shown.line("size"), size);
}

TEST_F(Viewer, ShowsEachFormatAtItsOwnSize) {
    struct Case {
        const char* name;
        std::string contents;
        const char* size;
    } cases[] = {
        {"DL1ABC.png", bytes(kPng), "3x2"},
        {"DL1ABC.gif", bytes(kGif), "5x4"},
        {"DL1ABC.jpg", bytes(kJpeg), "7x6"},
        {"DL1ABC.bmp", bmp(5, 3), "5x3"},    // rows padded to 4 bytes
        {"PNG_AS.JPG", bytes(kPng), "3x2"},  // told by its contents, not its name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.contents);
        expectPicture(run({c.name, "/bf"}), std::string(c.name) + " - i_view32", c.size);
    }
}

TEST_F(Viewer, FitsToTheOffscreenScreenOnlyWithBf) {
    struct Case {
        int width, height;
        std::vector<std::string> args;
        const char* size;
    } cases[] = {
        {4000, 3000, {"big.bmp", "/bf"}, "800x600"},
        {3000, 3000, {"big.bmp", "/BF"}, "600x600"},
        {4000, 1000, {"/Bf", "big.bmp"}, "800x200"},
        {640, 1200, {"big.bmp", "/bf"}, "320x600"},
        {100, 50, {"big.bmp", "/bf"}, "100x50"},  // never enlarged
        {4000, 3000, {"big.bmp"}, "4000x3000"},
        {4000, 3000, {"big.bmp", "/b"}, "4000x3000"},
    };
    for (const Case& c : cases) {
        std::string trace = std::to_string(c.width) + "x" + std::to_string(c.height);
        for (const std::string& arg : c.args) trace += " " + arg;
        SCOPED_TRACE(trace);
        write("big.bmp", bmp(c.width, c.height, 1));
        expectPicture(run(c.args), "big.bmp - i_view32", c.size);
    }
}

TEST_F(Viewer, SaysInItsWindowWhyThereIsNoPicture) {
    write("x.jpg", "This is a text file, not a picture.\n");
    write("cut.png", bytes(kPng).substr(0, 40));
    write("empty.bmp", "");
    write("huge.jpg", claimedSize(bytes(kJpeg), 60000, 60000));
    write("pics/keep.txt", "");
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"DL1ABC.jpg", "Cannot open DL1ABC.jpg: the file does not exist"},
        {"x.jpg", "Cannot open x.jpg: not a picture (unknown format)"},
        {"empty.bmp", "Cannot open empty.bmp: not a picture (unknown format)"},
        {"pics", "Cannot open pics: it is a folder, not a file"},
        {"cut.png", "Cannot open cut.png: the picture is damaged or incomplete"},
        {"huge.jpg", "Cannot open huge.jpg: the picture is too large (60000x60000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown shown = run({c.name, "/bf"});
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.line("title"), std::string(c.name) + " - i_view32");
        EXPECT_EQ(shown.line("message").rfind(c.message, 0), 0u) << shown.line("message");
        EXPECT_EQ(shown.line("size"), "0x0");
    }
}

TEST_F(Viewer, WithoutArgumentsSaysHowToUseIt) {
    const Shown shown = run({});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.line("title"), "i_view32");
    EXPECT_EQ(shown.line("message").rfind("Usage: i_view32 FILE [/bf]", 0), 0u);
    EXPECT_EQ(shown.line("size"), "0x0");
}

// Names that a shell or Qt would act on are only the files they name.
TEST_F(Viewer, OpensOddNamesAsTheFilesTheyName) {
    struct Case {
        std::string file;
        std::vector<std::string> args;
        const char* title;
    } cases[] = {
        {"a;touch pwned.bmp", {"a;touch pwned.bmp", "/bf"}, "a;touch pwned.bmp - i_view32"},
        {"$(touch pwned).bmp", {"$(touch pwned).bmp"}, "$(touch pwned).bmp - i_view32"},
        {"`touch pwned`|x&.bmp", {"`touch pwned`|x&.bmp"}, "`touch pwned`|x&.bmp - i_view32"},
        {"-platform", {"-platform", "nosuch"}, "-platform - i_view32"},
        {"a[*].bmp", {"a[*].bmp"}, "a[*].bmp - i_view32"},
        {"sub dir/pic.bmp", {"sub dir/pic.bmp"}, "pic.bmp - i_view32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file, bmp(2, 2));
        expectPicture(run(c.args), c.title, "2x2");
    }
    EXPECT_EQ(strayFiles(), std::set<std::string>{});
}

}  // namespace
