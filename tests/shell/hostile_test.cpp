// Hostile input through the program's windows: more text than a field holds, control characters
// and characters without a Windows-1252 form, blank callsigns, picture names a shell would act
// on, damaged and huge directories, and folders that cannot be read or that another instance
// keeps locked. Each gets the program's defined behaviour or a message, and the stations around
// it keep every byte.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <set>
#include <thread>

#include "other_instance.h"
#include "program_fixture.h"
#include "resources/resource.h"

namespace {

using namespace dbxtest;
using namespace programtest;

// How many characters the edit form reads from each of its controls 201 to 213, terminator
// included.
constexpr int kCounts[13] = {11, 34, 32, 11, 64, 6, 40, 4, 8, 24, 64, 64, 64};

// A record as the edit form stores texts over `base`: each cut to what its count allows, then
// its terminator; the bytes after it stay as they were.
std::string stored(std::string base, const std::vector<std::string>& texts) {
    for (int n = 0; n < 13; ++n) setField(base, n, texts[n].substr(0, kCounts[n] - 1));
    return base;
}

std::string recordAt(const std::string& file, size_t index) { return file.substr(index * kRecord, kRecord); }

class Hostile : public Program {
protected:
    void type(HWND form, int id, const std::string& ansi) {
        win16::typeText(GetDlgItem(form, id), ansi);
        pump();
    }
    void ok(HWND form) {
        win16::click(GetDlgItem(form, IDC_EDITOK));
        pump();
    }
    void repaint() {
        InvalidateRect(hWndMain, nullptr, TRUE);
        pump();
    }
    void searchFor(const std::string& ansi) {
        SetWindowText(searchField(), "");
        search(ansi.c_str(), false);
    }
    // The edit form opened empty, a callsign typed into it and OK clicked: the form.
    HWND saveNew(const char* call) {
        HWND form = openEdit();
        SetDlgItemText(form, IDC_CALL, call);
        ok(form);
        return form;
    }
    // A save that could not be written: said, and the form open with what was typed.
    void expectSaveRefused(HWND form, const char* call) {
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Database could not be written !"}));
        EXPECT_TRUE(IsWindow(form)) << "what was typed stays";
        char text[kRecord + 1];
        GetDlgItemText(form, IDC_CALL, text, sizeof text);
        EXPECT_STREQ(text, call);
    }
    std::vector<std::string> prefill(HWND form) {
        std::vector<std::string> texts;
        for (int id = IDC_CALL; id <= IDC_NOTIZ; ++id) {
            char text[kRecord + 1];
            GetDlgItemText(form, id, text, sizeof text);
            texts.emplace_back(text);
        }
        return texts;
    }
};

// Thirteen short values over a record of 'x' bytes, so that the bytes after each terminator
// show whether a save kept them.
std::string filled(const char* call) {
    std::string r = makeRecord(call, "", 'x');
    for (int n = 1; n < 13; ++n) setField(r, n, "V" + std::to_string(n));
    return r;
}

TEST_F(Hostile, FiveHundredCharactersInEachFieldAreCutToItsCount) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' edit control, without ES_AUTOHSCROLL, takes no more characters than its width "
                    "shows, fewer than the field's count";
#endif
    const std::string ten = filled("DL1ABCDEFG");  // a callsign as long as the form takes
    start({Hans, ten, Anna});
    std::vector<std::string> typed;
    for (int n = 0; n < 13; ++n) typed.emplace_back(500, static_cast<char>('A' + n));

    // A new station: nothing shown yet, so the form starts empty over a record of zeros.
    HWND form = openEdit();
    ASSERT_EQ(eintrag, 0);
    for (int n = 0; n < 13; ++n) type(form, IDC_CALL + n, typed[n]);
    ok(form);
    EXPECT_FALSE(IsWindow(form));
    std::string data = readFile("quintara.dbx");
    ASSERT_EQ(data.size(), 4 * kRecord);
    EXPECT_EQ(data.substr(0, 3 * kRecord), Hans + ten + Anna) << "the others keep every byte";
    EXPECT_EQ(recordAt(data, 3), stored(std::string(kRecord, '\0'), typed));

    // The stored station: typing goes on behind the prefilled text, and its callsign, ten
    // characters already, stays the same, so the record is replaced where it lies.
    pick("DL1ABCDEFG");
    form = openEdit();
    ASSERT_EQ(eintrag, 1);
    std::vector<std::string> texts = prefill(form);
    for (int n = 0; n < 13; ++n) {
        type(form, IDC_CALL + n, typed[n]);
        texts[n] += typed[n];
    }
    ok(form);
    std::string changed = stored(ten, texts);
    EXPECT_EQ(field(changed, 0), "DL1ABCDEFG");
    EXPECT_EQ(field(changed, 12), "V12" + std::string(60, 'M'));
    EXPECT_EQ(changed[373 + 64], 'x') << "the byte after the form's count is kept";
    EXPECT_EQ(readFile("quintara.dbx"), Hans + changed + Anna + recordAt(data, 3));
    EXPECT_EQ(current(), changed);
    repaint();
    EXPECT_GT(count(kRed, 110, 15, 225, 40), 30);
}

TEST_F(Hostile, TheSearchBarTakesItsFirstTenCharacters) {
    const std::string ten = filled("DL1ABCDEFG");
    start({Hans, ten});
    searchFor("DL1ABCDEFG" + std::string(490, 'Q'));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(std::string(suchtext, sizeof suchtext), std::string("DL1ABCDEFG\0\0", 12));
    EXPECT_EQ(current(), ten);
}

// How a text reaches a control: typed (Windows-1252 or UTF-8) or set by the program.
enum class Input { Typed, TypedUtf8, Set };

struct Entry {
    int control;
    Input input;
    std::string text;
    std::string expected;  // what the record holds, Windows-1252
};

const std::string kControls = "a\tb\rc\nd\x1b" "e\x01" "f\x7f" "g";

std::string times(int n, const std::string& s) {
    std::string all;
    for (int i = 0; i < n; ++i) all += s;
    return all;
}

// A typed character without a Windows-1252 form is refused, a pair of UTF-16 halves included;
// typed control characters are no input, set ones are kept as they are.
const Entry kEntries[] = {
    {IDC_CALL, Input::Typed, "dl1\xB5\x83\xFF", "DL1\xB5\x83\x9F"},  // µ and ƒ have no capital here, ÿ's is Ÿ
    {IDC_OLDCALL, Input::TypedUtf8, "\u043c\u043e\u0441", ""},          // Cyrillic
    {IDC_NAME, Input::Typed, kControls, "abcdefg"},
    {IDC_STRASSE, Input::TypedUtf8, "a\u0308o\u0308 e\u0301", "ao e"},    // combining marks
    {IDC_ORT, Input::TypedUtf8, "\u5317\u4eac \U0001F600 M\u00fcller \u20ac", "  M\xFCller \x80"},
    {IDC_TEL, Input::TypedUtf8, times(30, "\u4e2d") + "030", "030"},
    {IDC_E_MAIL, Input::TypedUtf8, times(70, "\U0001F4E1"), ""},
    {IDC_PR_ADR, Input::Set, "\x81\x8D\x8F\x90\x9D", "\x81\x8D\x8F\x90\x9D"},  // the five bytes the code page leaves free
    {IDC_NOTIZ, Input::Set, kControls, kControls},
};

TEST_F(Hostile, ControlAndForeignCharactersAreStoredAsTheCodePageHasThem) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows stores a character without a Windows-1252 form by its best fit (a combining "
                    "diaeresis as the spacing one) and each half of a UTF-16 pair as a '?'";
#endif
    start({Hans, Anna});
    HWND form = openEdit();
    std::vector<std::string> expected(13);
    for (const Entry& e : kEntries) {
        HWND control = GetDlgItem(form, e.control);
        if (e.input == Input::Typed) win16::typeText(control, e.text);
        else if (e.input == Input::TypedUtf8) win16::typeUtf8(control, e.text);
        else SetWindowText(control, e.text.c_str());
        pump();
        expected[e.control - IDC_CALL] = e.expected;
    }
    ok(form);
    EXPECT_TRUE(boxes.shown.empty());
    std::string data = readFile("quintara.dbx");
    ASSERT_EQ(data.size(), 3 * kRecord);
    EXPECT_EQ(data.substr(0, 2 * kRecord), Hans + Anna);
    const std::string record = stored(std::string(kRecord, '\0'), expected);
    for (const Entry& e : kEntries) EXPECT_EQ(field(recordAt(data, 2), e.control - IDC_CALL), e.expected) << e.control;
    EXPECT_EQ(recordAt(data, 2), record);

    // Shown on the card and in the list, then saved again unchanged: every byte comes back.
    pick("DL1\xB5");
    EXPECT_EQ(current(), record);
    repaint();
    EXPECT_GT(count(kRed, 110, 15, 225, 40), 30);
    EXPECT_GT(count(kBlue, 110, 75, 600, 100), 20);
    form = openEdit();
    ASSERT_EQ(eintrag, 1);
    ok(form);
    EXPECT_EQ(readFile("quintara.dbx"), data);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Hostile, EscapeEnterAndTabInAFieldNeitherTypeNorCloseTheForm) {
#ifdef _WIN32
    GTEST_SKIP() << "under Wine, in a fresh prefix and the order a first run takes, the focus is found in another "
                    "window after Tab; alone it passes: the cause in the test's seam is still to be found";
#endif
    start({Erika});
    HWND form = openEdit();
    HWND name = GetDlgItem(form, IDC_NAME);
    SetWindowText(name, "Erika");
    SetFocus(name);
    for (int key : {VK_ESCAPE, VK_RETURN, VK_TAB}) {
        win16::pressKey(name, key);
        pump();
    }
    EXPECT_TRUE(IsWindow(form)) << "neither Escape nor Enter is a button of the edit form";
    EXPECT_EQ(editField(203), "Erika");
    EXPECT_EQ(GetFocus(), GetDlgItem(form, IDC_GEBURTSTAG)) << "Tab moves on";
    EXPECT_EQ(readFile("quintara.dbx"), Erika);
    EXPECT_TRUE(boxes.shown.empty());
}

// Only an empty callsign is refused: one of blanks is stored. Its list line looks nothing up (a
// list line's callsign ends at its first blank); the search bar finds it.
TEST_F(Hostile, ACallsignOfBlanksIsStoredAndFoundThroughTheSearchBar) {
    start({Hans});
    HWND form = openEdit();
    type(form, 201, "   ");
    type(form, 203, "Nobody");
    ok(form);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(IsWindow(form));
    std::string data = readFile("quintara.dbx");
    ASSERT_EQ(data.size(), 2 * kRecord);
    EXPECT_EQ(recordAt(data, 0), Hans);
    const std::string blank = recordAt(data, 1);
    EXPECT_EQ(field(blank, 0), "   ");
    EXPECT_EQ(field(blank, 2), "Nobody");
    EXPECT_EQ(listLines(),
              (std::vector<std::string>{std::string(25, ' ') + "Nobody", "DK0XYZ                   Hans Beispiel"}));

    pick("DK0XYZ");
    win16::clickListLine(listBox(), 0);
    pump();
    EXPECT_EQ(current(), Hans) << "the blank line looks nothing up";
    EXPECT_STREQ(suchtext, "");

    searchFor("   ");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(current(), blank);
    form = openEdit();
    ASSERT_EQ(eintrag, 1) << "prefilled from the stored station";
    EXPECT_EQ(editField(201), "   ");
    type(form, 210, "0");
    ok(form);
    std::string changed = blank;
    setField(changed, 9, "0");
    EXPECT_EQ(readFile("quintara.dbx"), Hans + changed) << "replaced where it lies, not added again";

    searchFor(std::string(10, ' '));
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Entry not found !"}));
    EXPECT_EQ(readFile("quintara.dbx"), Hans + changed);
}

// A stand-in viewer in its own folder: it writes its arguments, one a line, then "end".
class Viewer {
public:
#ifdef _WIN32
    // The recorder program writes beside itself, into NAME.args.
    explicit Viewer(const std::string& folder) : folder_(folder + "/bin"), args_(folder_ + "/i_view32.args") {
        std::filesystem::create_directory(folder_);
        std::filesystem::copy_file(RECORDER_PROGRAM, folder_ + "/i_view32.exe");
        win16::setProgramFolder(folder_);
    }
#else
    explicit Viewer(const std::string& folder) : folder_(folder + "/bin"), args_(folder_ + "/args") {
        mkdir(folder_.c_str(), 0755);
        const std::string script = folder_ + "/i_view32";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << args_
                              << ".tmp\"\necho end >> \"" << args_ << ".tmp\"\nmv \"" << args_ << ".tmp\" \"" << args_
                              << "\"\n";
        chmod(script.c_str(), 0755);
        win16::setProgramFolder(folder_);
    }
#endif
    ~Viewer() { win16::setProgramFolder(""); }
    // What the last start was given; the next start writes anew.
    std::vector<std::string> arguments() {
        const std::vector<std::string> lines = recordedLines(args_);
        std::remove(args_.c_str());  // closed first: Windows removes no open file
        return lines;
    }

private:
    std::string folder_, args_;
};

struct Picture {
    const char* call;
    const char* file;   // in the folder while the station is looked up
    const char* found;  // what the lookup takes; "" for nothing
};

// The lookup takes the first valid 8.3 name that matches the callsign's first eight characters
// with ".*", letters without case; the viewer gets that name and "/bf" as two arguments.
const Picture kPictures[] = {
    {"$(X)", "$(X).BMP", "$(X).BMP"},
    {"A;RM", "A;RM.BMP", ""},          // ';' is no character of an 8.3 name
    {"`ID`", "`ID`.BMP", "`ID`.BMP"},
    {"A&B", "a&b.png", "a&b.png"},
    {"O'K", "O'K.JPG", "O'K.JPG"},
    {"A|B", "A|B.BMP", ""},
    {"\"Q\"", "\"Q\".BMP", ""},
    {"DL1 AB", "DL1 AB.BMP", ""},     // nor is a blank
    {"-STYLE", "-style", "-style"},   // an option to a Qt program, were it not the viewer's file name
    {"DL1ABC", "DL1ABC.jpeg", ""},    // an extension of four
    {"DL1ABC", "DL1ABC.tar.gz", ""},  // two dots
    {"DL1ABC", "DL1ABC.", ""},        // a trailing dot
    {"DL1ABC", "DL1ABC", "DL1ABC"},   // no extension is an 8.3 name, and ".*" matches it
    {"DL1ABCDEFG", "DL1ABCDEFG.PNG", ""},
    {"DL1ABCDEFG", "DL1ABCDE.PNG", "DL1ABCDE.PNG"},
};

TEST_F(Hostile, PictureNamesAreLookedUpByDosRulesAndHandedOnAsTheyAre) {
    Viewer viewer(folder.path());
    std::set<std::string> calls;
    for (const Picture& p : kPictures) calls.insert(p.call);
    std::vector<std::string> records;
    for (const std::string& call : calls)
        if (call != "A;RM" && call != "$(X)") records.push_back(makeRecord(call, "Pictured"));
    start(records);
    // Callsigns that a shell would act on, typed and saved like any other.
    for (const char* call : {"A;RM", "$(X)"}) {
        HWND form = openEdit();
        type(form, IDC_CALL, call);
        ok(form);
        EXPECT_GE(lineOf(call), 0) << call;
    }
    std::string data = readFile("quintara.dbx");
    EXPECT_EQ(field(recordAt(data, data.size() / kRecord - 2), 0), "A;RM");
    EXPECT_EQ(field(recordAt(data, data.size() / kRecord - 1), 0), "$(X)");
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(std::string(p.call) + " with " + p.file);
#ifdef _WIN32
        if (std::string_view(p.file).ends_with('.')) continue;  // Windows drops a name's trailing dot
#endif
        writeFile(p.file, "picture");
        searchFor(p.call);
        EXPECT_TRUE(boxes.shown.empty());
        ASSERT_EQ(field(current(), 0), p.call);
        const bool shown = IsWindowVisible(GetDlgItem(hWndMain, IDC_PICTURE));
        EXPECT_EQ(shown, *p.found != '\0');
        if (shown) {
            EXPECT_STREQ(bildname, p.found);
            win16::click(GetDlgItem(hWndMain, IDC_PICTURE));
            pump();
            EXPECT_EQ(viewer.arguments(), (std::vector<std::string>{p.found, "/bf", "end"}));
        }
        std::remove(p.file);
    }
    EXPECT_EQ(readFile("quintara.dbx"), data);
}

// A callsign is a pattern like any other: "*" takes the first 8.3 name in the folder, which may
// be the directory itself, for the viewer to show as no picture.
TEST_F(Hostile, AWildcardCallsignTakesWhateverFileComesFirst) {
    Viewer viewer(folder.path());
    writeFile("notes.txt.bak", "not an 8.3 name");
    start({makeRecord("*", "Star")});
    pick("*");
    ASSERT_TRUE(IsWindowVisible(GetDlgItem(hWndMain, IDC_PICTURE)));
    EXPECT_STREQ(bildname, "quintara.dbx");
    win16::click(GetDlgItem(hWndMain, IDC_PICTURE));
    pump();
    EXPECT_EQ(viewer.arguments(), (std::vector<std::string>{"quintara.dbx", "/bf", "end"}));
    EXPECT_EQ(readFile("quintara.dbx"), makeRecord("*", "Star"));
}

// Directories no program of ours wrote: a fragment alone, random bytes (records with no
// terminator at all among them), and a large one with a fragment at its end.
struct Directory {
    const char* name;
    size_t whole;      // whole records
    size_t fragment;   // bytes after them
    bool random;       // random records, else numbered stations
};

void PrintTo(const Directory& d, std::ostream* out) { *out << d.name; }

const Directory kDirectories[] = {
    {"OneByte", 0, 1, true},
    {"OneByteShortOfARecord", 0, 437, true},
    {"RandomWithAFragment", 233, 346, true},  // 100 KB
    {"RandomWholeRecords", 234, 0, true},
    {"HundredThousandStationsAndAFragment", 100000, 100, false},
};

const std::string kPlanted = station("DL1ABC", "Planted", "030 1234");

// The directory's bytes: a planted station in the middle of the whole records, and the last
// whole record and the fragment without any zero byte.
std::string contents(const Directory& d) {
    std::mt19937 random(20240611);
    const auto bytes = [&random](size_t n) {
        std::string out(n, '\0');
        for (char& c : out) c = static_cast<char>(random() & 0xFF);
        return out;
    };
    std::string all;
    for (size_t i = 0; i < d.whole; ++i)
        all += d.random ? bytes(kRecord) : makeRecord("K" + std::to_string(i), "Station " + std::to_string(i));
    all += bytes(d.fragment);
    if (d.whole > 0) all.replace(d.whole / 2 * kRecord, kRecord, kPlanted);
    for (size_t i = d.whole > 0 ? (d.whole - 1) * kRecord : 0; i < all.size(); ++i)
        if (all[i] == '\0') all[i] = '\xFF';
    return all;
}

class Damaged : public Hostile, public ::testing::WithParamInterface<Directory> {};

TEST_P(Damaged, ListsSearchesSavesAndDeletesLeavingTheOtherRecords) {
    const Directory& d = GetParam();
    const std::string original = contents(d);
    const std::string whole = original.substr(0, d.whole * kRecord);
    writeFile("quintara.dbx", original);
    start({}, false);
    EXPECT_TRUE(boxes.shown.empty());
    const std::vector<std::string> lines = listLines();
    EXPECT_EQ(lines.size(), d.whole + (d.fragment > 0 ? 1 : 0));
    if (d.whole > 0) {
        const std::string last = recordAt(original, d.whole - 1);
        EXPECT_NE(std::find(lines.begin(), lines.end(), last.substr(0, 65)), lines.end())
            << "a record without a terminator lists its first 65 bytes";
    }
    for (size_t line : {size_t{0}, lines.size() / 2, lines.size() - 1}) {
        win16::clickListLine(listBox(), static_cast<int>(line));
        pump();
    }
    repaint();
    boxes.shown.clear();

    std::string now = whole;
    if (d.whole > 0) {
        // The planted station: found, changed in place, then deleted.
        searchFor("DL1ABC");
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(current(), kPlanted);
        HWND form = openEdit();
        ASSERT_EQ(eintrag, 1);
        SetDlgItemText(form, IDC_TEL, "040 999");
        ok(form);
        std::string changed = kPlanted;
        setField(changed, 9, "040 999");
        std::string expected = original;
        expected.replace(d.whole / 2 * kRecord, kRecord, changed);
        EXPECT_TRUE(readFile("quintara.dbx") == expected) << "only the station changed, the fragment kept";

        boxes.answer = IDYES;
        win16::chooseMenuItem(hWndMain, IDM_DELETE);
        pump();
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Call DL1ABC really delete ?"}));
        now.erase(d.whole / 2 * kRecord, kRecord);
        EXPECT_TRUE(readFile("quintara.dbx") == now) << "the others in their order, the fragment dropped";
        EXPECT_EQ(listLines().size(), d.whole - 1);
        EXPECT_EQ(current(), recordAt(original, d.whole - 1)) << "the old file's last record";
        repaint();  // a callsign of 438 bytes, drawn up to the record's end and no further
        EXPECT_GT(count(kRed, 110, 15, 225, 40), 30);
        boxes.shown.clear();
    }

    // A new station goes behind the whole records, over a fragment.
    HWND form = openEdit();
    SetDlgItemText(form, IDC_CALL, "DO1NEW");
    SetDlgItemText(form, IDC_NAME, "New Station");
    ok(form);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(field(current(), 0), "DO1NEW");
    EXPECT_TRUE(readFile("quintara.dbx") == now + current());
    searchFor("DO1NEW");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(field(current(), 2), "New Station");
}

INSTANTIATE_TEST_SUITE_P(Directories, Damaged, ::testing::ValuesIn(kDirectories),
                         [](const auto& info) { return std::string(info.param.name); });

// A national directory's size with one fragment at its end, written and checked piecewise so
// that the test holds no copy of it: listed, searched at its end, a station changed in place,
// one deleted from its middle, one added over the fragment.
TEST_F(Hostile, AMillionStationsAndAFragment) {
    constexpr size_t kStations = 1000000, kMiddle = kStations / 2;
    const auto stationAt = [](size_t i) { return makeRecord("K" + std::to_string(i), "Station " + std::to_string(i)); };
    {
        std::ofstream out("quintara.dbx", std::ios::binary);
        for (size_t i = 0; i < kStations; ++i) out << stationAt(i);
        out << std::string(100, '\xFF');
    }
    const auto recordOnDisk = [](size_t index, size_t bytes = kRecord) {
        std::ifstream in("quintara.dbx", std::ios::binary);
        in.seekg(static_cast<std::streamoff>(index * kRecord));
        std::string record(bytes, '\0');
        in.read(record.data(), static_cast<std::streamsize>(bytes));
        return record.substr(0, static_cast<size_t>(in.gcount()));
    };
    const auto length = [] { return std::filesystem::file_size("quintara.dbx"); };
    start({}, false);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(SendMessage(listBox(), LB_GETCOUNT, 0, 0), static_cast<LRESULT>(kStations + 1));

    searchFor("K999999");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(current(), stationAt(kStations - 1));
    HWND form = openEdit();
    SetDlgItemText(form, IDC_TEL, "040 999");
    ok(form);
    std::string changed = stationAt(kStations - 1);
    setField(changed, 9, "040 999");
    EXPECT_EQ(recordOnDisk(kStations - 1), changed);
    EXPECT_EQ(recordOnDisk(kStations, 100), std::string(100, '\xFF')) << "the fragment kept";

    const std::string middle = "K" + std::to_string(kMiddle);
    searchFor(middle);
    boxes.answer = IDYES;
    win16::chooseMenuItem(hWndMain, IDM_DELETE);
    pump();
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Call " + middle + " really delete ?"}));
    EXPECT_EQ(length(), (kStations - 1) * kRecord) << "one station and the fragment gone";
    EXPECT_EQ(recordOnDisk(kMiddle - 1), stationAt(kMiddle - 1));
    EXPECT_EQ(recordOnDisk(kMiddle), stationAt(kMiddle + 1));
    EXPECT_EQ(recordOnDisk(kStations - 2), changed);
    EXPECT_EQ(SendMessage(listBox(), LB_GETCOUNT, 0, 0), static_cast<LRESULT>(kStations - 1));
    boxes.shown.clear();

    saveNew("DO1NEW");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(length(), kStations * kRecord);
    EXPECT_EQ(field(recordOnDisk(kStations - 1), 0), "DO1NEW");
}

TEST_F(Hostile, TheDirectoryFileRemovedUnderTheProgramIsSaidAndMadeAnewBySaving) {
    start({Erika, Hans});
    std::remove("quintara.dbx");
    searchFor("DL1ABC");
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Database not found !"}));
    boxes.shown.clear();
    saveNew("DO1NEW");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(readFile("quintara.dbx"), current());
    EXPECT_EQ(listLines(), (std::vector<std::string>{"DO1NEW                   "}));
}

// Without its folder the program finds nothing and can write nothing, and says both; the form
// keeps what was typed, so that nothing is lost when the folder comes back.
TEST_F(Hostile, TheFolderRemovedUnderTheProgramIsSaid) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows removes no folder that is a running program's current directory";
#endif
    start({Erika});
    std::filesystem::remove_all(folder.path());
    searchFor("DL1ABC");
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Database not found !"}));
    boxes.shown.clear();
    expectSaveRefused(saveNew("DO1NEW"), "DO1NEW");
    EXPECT_FALSE(exists(folder.path()));
}

#ifndef _WIN32  // Windows has neither the permission bits nor a user to become
// Permission bits bind for root only when it is somebody else: root becomes nobody for the
// guard's life, keeping the saved user to come back.
class AsNobody {
public:
    AsNobody() {
        if (getuid() == 0) changed_ = setresgid(65534, 65534, 0) == 0 && setresuid(65534, 65534, 0) == 0;
    }
    ~AsNobody() {
        if (!changed_) return;
        if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0) std::abort();
        prctl(PR_SET_DUMPABLE, 1);  // for the leak checker, which looks at this process from outside
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    bool changed_ = false;
};

struct Unreadable {
    const char* name;
    mode_t folder, database;
};

void PrintTo(const Unreadable& u, std::ostream* out) { *out << u.name; }

// The folder's and the directory file's permissions for the guard's life.
class Permissions {
public:
    Permissions(const std::string& folder, const Unreadable& modes) : folder_(folder) {
        chmod("quintara.dbx", modes.database);
        chmod(folder_.c_str(), modes.folder);
    }
    ~Permissions() {
        chmod(folder_.c_str(), 0700);
        chmod("quintara.dbx", 0644);
    }
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;

private:
    std::string folder_;
};

class Denied : public Hostile, public ::testing::WithParamInterface<Unreadable> {};

// A directory that cannot be opened reads as none: the lookups say "Database not found !", a
// save says that it could not write and keeps the form open, and the file keeps its bytes.
TEST_P(Denied, LookupsSayNotFoundAndSavesSayNotWritten) {
    const std::string original = Erika + Hans;
    writeFile("quintara.dbx", original);
    {
        Permissions denied(folder.path(), GetParam());
        AsNobody nobody;
        if (access("quintara.dbx", R_OK) == 0)
            GTEST_SKIP() << "this user reads the directory whatever its permissions say";
        start({}, false);
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Database not found !"}));
        EXPECT_TRUE(listLines().empty());
        boxes.shown.clear();
        searchFor("DL1ABC");
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Database not found !"}));
        boxes.shown.clear();
        HWND form = saveNew("DO1NEW");
        expectSaveRefused(form, "DO1NEW");
        win16::click(GetDlgItem(form, IDC_EDITCANCEL));
        pump();
        boxes.shown.clear();
        boxes.answer = IDYES;
        setSuchtext("DL1ABC");
        win16::chooseMenuItem(hWndMain, IDM_DELETE);
        pump();
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Call DL1ABC really delete ?", "Database not found !"}));
    }
    EXPECT_EQ(readFile("quintara.dbx"), original);
    EXPECT_FALSE(exists("temp.dbx"));
}

const Unreadable kUnreadable[] = {{"UnreadableFile", 0777, 0}, {"UnreadableFolder", 0, 0644}};

INSTANTIATE_TEST_SUITE_P(Permissions, Denied, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

// How long the other instance holds on, in ticks of 10 ms: long beside an operation that does
// not wait for it, which under Wine on a busy machine can take more than a second.
#ifdef _WIN32
constexpr int kLetGoAfterTicks = 500;
#else
constexpr int kLetGoAfterTicks = 100;
#endif

struct Contention {
    const char* name;
    int held;     // the other instance's lock
    bool save;    // the program saves, else it looks up
    bool waits;
};

// Every operation waits for other instances to let go of the folder: a lookup for one that
// changes the directory, a save for any. Then it works as ever.
TEST_F(Hostile, AnotherInstanceHoldingTheFolderMakesTheProgramWaitThenWork) {
    start({Erika, Hans});
    const Contention cases[] = {
        {"lookup while the other changes", LOCK_EX, false, true},
        {"lookup while the other reads", LOCK_SH, false, false},
        {"save while the other reads", LOCK_SH, true, true},
    };
    std::string expected = Erika + Hans;
    for (const Contention& c : cases) {
        SCOPED_TRACE(c.name);
        OtherInstance other(c.held);
        ASSERT_TRUE(other.locked());
        HWND form = nullptr;
        if (c.save) {
            form = openEdit();
            SetDlgItemText(form, IDC_CALL, "DO1NEW");
        }
        // The other instance lets go after a while: an operation that waits for it is not over
        // before then.
        std::atomic<bool> done{false}, letGo{false};
        std::thread watcher([&] {
            for (int i = 0; i < kLetGoAfterTicks && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            letGo = true;
            other.letGo();
        });
        if (c.save) ok(form);
        else searchFor("DK0XYZ");
        const bool waited = letGo;
        done = true;
        watcher.join();
        EXPECT_EQ(waited, c.waits);
        EXPECT_TRUE(boxes.shown.empty());
        if (c.save) {
            EXPECT_FALSE(IsWindow(form));
            expected += current();
            EXPECT_EQ(field(current(), 0), "DO1NEW");
        } else {
            EXPECT_EQ(current(), Hans);
        }
        EXPECT_EQ(readFile("quintara.dbx"), expected);
    }
}

// An instance that keeps the folder does not freeze the program: after ten seconds it says that
// the directory is in use, and nothing changes. The callsign typed looks the station up first,
// and says so too.
TEST_F(Hostile, AnotherInstanceKeepingTheFolderIsSaidAfterTenSeconds) {
    start({Erika, Hans});
    OtherInstance other(LOCK_EX);
    ASSERT_TRUE(other.locked());
    HWND form = saveNew("DO1NEW");
    const std::vector<std::string> texts = boxes.texts();
    ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
    const std::string busy = "quintara.dbx in " + folder.path() +
                             " is in use by another program, which has kept it for 10 s: nothing was done";
    EXPECT_TRUE(texts[0].starts_with(busy)) << texts[0];
    EXPECT_TRUE(texts[1].starts_with("Database could not be written !\n\n" + busy)) << texts[1];
    EXPECT_TRUE(IsWindow(form)) << "what was typed stays";
    EXPECT_EQ(readFile("quintara.dbx"), Erika + Hans);
}

}  // namespace
