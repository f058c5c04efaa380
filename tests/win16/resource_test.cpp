// The program's resource script as the resource compiler wrote it (resources/quintara.rc),
// found by name without regard to case and read back, through windows.h alone: the layer's and
// the system's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>

#include "resources/resource.h"
#include "testing.h"
#include "win16/resource_bytes.h"

namespace {

HINSTANCE inst() { return win16::testInstance(); }

using win16test::resourceBytes;

TEST(Resources, FoundLoadedAndLocked) {
    HRSRC found = FindResource(inst(), MAKEINTRESOURCE(IDD_INFOFORM), RT_DIALOG);
    ASSERT_TRUE(found);
    HGLOBAL loaded = LoadResource(inst(), found);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(LoadResource(inst(), found), loaded) << "loaded again: the same handle, counted";
    EXPECT_FALSE(FreeResource(loaded));
    auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(reinterpret_cast<LPCDLGTEMPLATE>(bytes)->style, 0xD0C00080u) << "the template itself";
    EXPECT_EQ(SizeofResource(inst(), found), 572u);
    EXPECT_FALSE(GlobalUnlock(loaded)) << "no lock left";
#ifndef _WIN32  // Win32 keeps resources in the program's mapped image: freeing one does nothing
    EXPECT_FALSE(FreeResource(loaded)) << "FALSE: freed";
    EXPECT_EQ(LockResource(loaded), nullptr) << "freed: nothing to lock";
#endif
    EXPECT_EQ(FindResource(inst(), MAKEINTRESOURCE(4), RT_DIALOG), nullptr) << "there is no template 4";
    EXPECT_EQ(FindResource(inst(), MAKEINTRESOURCE(IDD_INFOFORM), RT_MENU), nullptr);
    EXPECT_TRUE(FindResource(inst(), "callmenu", RT_MENU)) << "names compare without case";
    EXPECT_TRUE(FindResource(inst(), "CallMenu", RT_MENU));
    EXPECT_EQ(FindResource(inst(), "#4", RT_MENU), nullptr);
    EXPECT_EQ(FindResource(inst(), "#5", RT_DIALOG), found) << "\"#5\" names number 5";
    EXPECT_EQ(SizeofResource(inst(), reinterpret_cast<HRSRC>(loaded)), 0u) << "not a handle FindResource gave";
}

TEST(Resources, LoadStringCountsTheTerminator) {
    char buffer[30];
    EXPECT_EQ(LoadString(inst(), IDS_TITLE, buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "Quintara");
    EXPECT_EQ(LoadString(inst(), IDS_TITLE, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Quin");
    EXPECT_EQ(LoadString(inst(), 2, buffer, sizeof buffer), 0) << "in the block, but empty";
    EXPECT_STREQ(buffer, "");
    strcpy(buffer, "kept?");
    EXPECT_EQ(LoadString(inst(), 40, buffer, sizeof buffer), 0) << "block 3 is not there";
    EXPECT_STREQ(buffer, "");
}

TEST(Resources, IconsCursorsAndProcedureInstances) {
    EXPECT_TRUE(LoadIcon(inst(), "Quintara"));
    EXPECT_EQ(LoadIcon(inst(), "NONE"), nullptr);
    EXPECT_TRUE(LoadIcon(nullptr, IDI_APPLICATION));
    EXPECT_TRUE(LoadCursor(nullptr, IDC_ARROW));
    FARPROC proc = reinterpret_cast<FARPROC>(&DefWindowProc);
    EXPECT_EQ(MakeProcInstance(proc, inst()), proc);
    BYTE data[4] = {1, 2, 3, 4};
    EXPECT_EQ(GetInstanceData(inst(), data, 4), 0) << "there never is an earlier instance";
}

// The program's icon, drawn once as rows of palette indices: quintara.ico holds this picture.
TEST(Resources, TheIconIsTheRecordCardUnderTheMast) {
    static const char* const rows[] = {
        "77777777777777777777777777777777", "77777777777779777797777977779777", "77777777777797779777777797779777",
        "77777777777797797777977779779777", "77777777777797797779097779779777", "77777777777797797777077779779777",
        "77777777777797779777077797779777", "77777777777779777797007977797777", "77777777777777777770007777777777",
        "77777777777777777770707777777777", "77777777777777777707770777777777", "77777777777777777700000777777777",
        "77777777777777777077777077777777", "77777777777777770777777707777777", "77444444444444444444444444444477",
        "774BBBBBBBBBBBBBBBBBBBBBBBBBB477", "774BBBBBBBBBBBBBBBBBBBBBBBBBB477", "774BBBBBBBBBBBBBB9999999999BB477",
        "774BBCCCCCCCCCBBBFFFFFFFFFFBB477", "774BBBBBBBBBBBBBB9999999999BB477", "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
        "774BBCCCCCCCCCCCCCCCBBBBBBBBB477", "774BBBBBBBBBBBBBBBBBBBBBBBBBB477", "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
        "774BBCCCCCCCCCCCCBBBBBBBBBBBB477", "774BBBBBBBBBBBBBBBBBBBBBBBBBB477", "774BBBBBBBBBBBBBBBBBBBBBBBBBB477",
        "774BBCCCCCCCBBBBBBBBBBBBBBBBB477", "774BBBBBBBBBBBBBBBBBBBBBBBBBB477", "77444444444444444444444444444477",
        "77777777777777777777777777777777", "77777777777777777777777777777777"};
    static const uint32_t palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                         0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                         0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    win16::Image icon = win16::iconImage(LoadIcon(inst(), "QUINTARA"));
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t wanted = 0xFF000000u | palette[std::stoi(std::string(1, rows[y][x]), nullptr, 16)];
            ASSERT_EQ(icon.at(x, y), wanted) << "at " << x << ", " << y;
        }
}

// ---- the program's templates, read as a Windows program reads them ----

struct Control {
    std::string className;  // as the script names it, compared without case
    int id;
    std::string text;
    int x, y, cx, cy;
    DWORD style;
    bool operator==(const Control&) const = default;
};
struct Form {
    DWORD style;
    int x, y, cx, cy;
    std::string caption;
    std::vector<Control> controls;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A UTF-16 string of ASCII, or "#n" for an ordinal; within `end`.
std::string nameAt(const BYTE*& p, const BYTE* end) {
    std::string text;
    WORD unit = 0;
    auto next = [&] { return p + 2 <= end ? (std::memcpy(&unit, p, 2), p += 2, true) : false; };
    if (!next()) return "<cut>";
    if (unit == 0xFFFF) return next() ? "#" + std::to_string(unit) : "<cut>";
    while (unit != 0) {
        text.push_back(static_cast<char>(unit));
        if (!next()) return "<cut>";
    }
    return text;
}

Form readForm(std::span<const BYTE> bytes) {
    const BYTE* p = bytes.data();
    const BYTE* end = p + bytes.size();
    DLGTEMPLATE head;
    std::memcpy(&head, p, sizeof head);
    p += sizeof head;
    Form form{head.style, head.x, head.y, head.cx, head.cy, {}, {}};
    EXPECT_EQ(nameAt(p, end), "") << "no menu";
    EXPECT_EQ(nameAt(p, end), "") << "the form's own class";
    form.caption = nameAt(p, end);
    for (int i = 0; i < head.cdit; ++i) {
        p = bytes.data() + (p - bytes.data() + 3) / 4 * 4;
        DLGITEMTEMPLATE item;
        if (p + sizeof item > end) break;
        std::memcpy(&item, p, sizeof item);
        p += sizeof item;
        Control c{"", static_cast<int16_t>(item.id), "", item.x, item.y, item.cx, item.cy, item.style};
        c.className = lower(nameAt(p, end));
        c.text = nameAt(p, end);
        form.controls.push_back(c);
        WORD extra = 0;
        if (p + 2 <= end) std::memcpy(&extra, p, 2);
        p += 2 + extra;
    }
    return form;
}

Control label(int id, const char* text, int x, int y) { return {"static", id, text, x, y, 70, 8, 0x50000000}; }
Control field(int id, int x, int y, int cx) { return {"edit", id, "", x, y, cx, 12, 0x50810000}; }
Control upper(int id, int x, int y, int cx) { return {"edit", id, "", x, y, cx, 12, 0x50810008}; }
Control infoLine(const char* text, int y) { return {"static", -1, text, 0, y, 144, 8, 0x50020001}; }

// The values beside each style in quintara.rc.
TEST(Resources, TheProgramsFormsAreTheScriptsValues) {
    const std::vector<std::pair<int, Form>> forms = {
        {IDD_SEARCHBAR,
         {0xD0000000, 100, 127, 98, 15, "",
          {{"edit", IDC_SEARCHTEXT, "", 1, 1, 58, 13, 0x50810008},
           {"button", IDC_SEARCH, "Search", 60, 0, 38, 15, 0x50010000},
           {"static", IDC_SEARCHSPACER, "", 57, 2, 1, 1, 0x50000000}}}},
        {IDD_EDITFORM,
         {0x90800000, 8, 8, 300, 210, "",
          {label(IDC_FIRSTLABEL + 0, "CALL", 10, 10),     label(IDC_FIRSTLABEL + 1, "OLD CALL", 107, 10),
           label(IDC_FIRSTLABEL + 2, "Name", 10, 30),     label(IDC_FIRSTLABEL + 3, "Born on", 205, 30),
           label(IDC_FIRSTLABEL + 4, "Address", 10, 50),  label(IDC_FIRSTLABEL + 5, "ZIP", 10, 70),
           label(IDC_FIRSTLABEL + 6, "Town", 88, 70),     label(IDC_FIRSTLABEL + 7, "DOK", 10, 90),
           label(IDC_FIRSTLABEL + 8, "QTH-loc.", 80, 90), label(IDC_FIRSTLABEL + 9, "Tel", 163, 90),
           label(IDC_FIRSTLABEL + 10, "E-Mail", 10, 110), label(IDC_FIRSTLABEL + 11, "PR-Address", 10, 130),
           label(IDC_FIRSTLABEL + 12, "Comment", 10, 150),
           upper(IDC_CALL, 50, 8, 52),        upper(IDC_OLDCALL, 145, 8, 145),   field(IDC_NAME, 50, 28, 150),
           field(IDC_GEBURTSTAG, 245, 28, 45), field(IDC_STRASSE, 50, 48, 240),  field(IDC_PLZ, 50, 68, 28),
           field(IDC_ORT, 110, 68, 180),      upper(IDC_DOK, 50, 88, 22),        field(IDC_QTH_LOC, 115, 88, 35),
           field(IDC_TEL, 185, 88, 105),      field(IDC_E_MAIL, 50, 108, 240),   field(IDC_PR_ADR, 50, 128, 240),
           field(IDC_NOTIZ, 50, 148, 240),
           {"button", IDC_EDITOK, "OK", 75, 180, 50, 14, 0x50010000},
           {"button", IDC_EDITCANCEL, "Cancel", 170, 180, 50, 14, 0x50010000}}}},
        {IDD_LISTFORM,
         {0xD0000000, 15, 144, 285, 66, "",
          {{"listbox", IDC_LIST, "", 1, 1, 283, 64, 0x50A00003},
           {"static", IDC_LISTSPACER, "", 1, 1, 1, 1, 0x50000000}}}},
        {IDD_INFOFORM,
         {0xD0C00080, 90, 50, 144, 110, "Quintara",
          {infoLine("Quintara", 7), infoLine("Amateur-radio station directory", 17), infoLine("Version 3.01", 34),
           infoLine("Written by the Quintara project", 52), infoLine("for radio amateurs and clubs", 62),
           infoLine("Help: see Help in the menu", 72),
           {"button", IDC_INFOOK, "OK", 53, 85, 32, 14, 0x50030001}}}},
    };
    for (const auto& [number, wanted] : forms) {
        SCOPED_TRACE("template " + std::to_string(number));
        auto bytes = resourceBytes(MAKEINTRESOURCE(number), RT_DIALOG);
        ASSERT_GE(bytes.size(), sizeof(DLGTEMPLATE));
        Form read = readForm(bytes);
        EXPECT_EQ(read.style, wanted.style);
        EXPECT_EQ((std::vector<int>{read.x, read.y, read.cx, read.cy}),
                  (std::vector<int>{wanted.x, wanted.y, wanted.cx, wanted.cy}));
        EXPECT_EQ(read.caption, wanted.caption);
        ASSERT_EQ(read.controls.size(), wanted.controls.size());
        for (size_t i = 0; i < wanted.controls.size(); ++i)
            EXPECT_EQ(read.controls[i], wanted.controls[i]) << "control " << i << ", id " << wanted.controls[i].id;
    }
}

}  // namespace
