// The whole program in a fresh folder, driven as a user would: typed text, clicks, Enter and
// list picks, with message boxes answered through the seam.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/dbx_fixture.h"
#include "database/dbx.h"
#include "forms/forms.h"
#include "shell/call.h"
#include "shell/card.h"
#include "resources/resource.h"

namespace programtest {

using namespace dbxtest;

inline constexpr uint32_t kYellow = 0xFFFF00, kRed = 0xFF0000, kBlue = 0x0000FF, kGrey = 0xC0C0C0;

inline std::string station(const char* call, const char* name, const char* tel = "") {
    std::string r = makeRecord(call, name);
    setField(r, 9, tel);
    return r;
}

inline const std::string Erika = station("DL1ABC", "Erika Mustermann", "030 1234");
inline const std::string Hans = station("DK0XYZ", "Hans Beispiel", "069 555");
inline const std::string Anna = station("OE3QQQ", "Anna Probe");

// What a stand-in program recorded: its arguments, one a line, then "end". Waits up to ten
// seconds for the file to be there and whole. On Windows a file that was just renamed may be
// held by the renaming process for a moment more, and opening it then fails.
inline std::vector<std::string> recordedLines(const std::string& path) {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
        lines.clear();
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (!lines.empty() && lines.back() == "end") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
}

class Program : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& records, bool withDatabase = true) {
        if (withDatabase) writeFile("quintara.dbx", join(records));
        ASSERT_TRUE(InitProg(win16::testInstance(), 0, const_cast<char*>(""), SW_SHOWNORMAL));
        pump();
    }
    void pump() { win16::pumpMessages([](MSG* msg) { return OfferToForm(msg) != FALSE; }); }
    HWND searchField() { return GetDlgItem(sDlg, IDC_SEARCHTEXT); }
    HWND listBox() { return GetDlgItem(lDlg, IDC_LIST); }
    void search(const char* text, bool withEnter) {
        win16::typeText(searchField(), text);
        pump();
        if (withEnter) win16::pressKey(searchField(), VK_RETURN);
        else win16::click(GetDlgItem(sDlg, IDC_SEARCH));
        pump();
    }
    // The edit form, as "Add to list" opens it; the form is dBox then.
    HWND openEdit() {
        InitEditDlg(hWndMain);
        pump();
        return dBox;
    }
    int lineOf(const char* call) {
        auto lines = listLines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(call, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    void pick(const char* call) {
        win16::clickListLine(listBox(), lineOf(call));
        pump();
    }
    // Pixels of a colour inside a box of the card (its frame left out).
    int count(uint32_t colour, int left, int top, int right, int bottom) {
        win16::Image card = win16::clientImage(hWndMain);
        int n = 0;
        for (int y = top + 2; y < bottom - 2; ++y)
            for (int x = left + 2; x < right - 2; ++x) n += card.at(x, y) == colour;
        return n;
    }
    Folder folder;
    Boxes boxes;
};

}  // namespace programtest
