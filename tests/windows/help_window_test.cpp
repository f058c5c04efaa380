// Help where the system cannot open web pages: the page's text in a window of the program's
// own, as the Linux build shows it.
#include "tests/shell/program_fixture.h"
#include "windows/web_page_opener.h"

namespace {

using namespace programtest;

// Web pages given, for the test's length, to an opener that is not there, so that the shell's
// open verb fails.
struct MissingOpener : WebPageOpener {
    MissingOpener() : WebPageOpener("C:\\no such folder\\no-opener.exe") {}
};

std::wstring textOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

TEST_F(Program, HelpShowsThePageInAWindowOfItsOwnWhenTheSystemCannotOpenIt) {
    MissingOpener opener;
    writeFile("quintr_e.htm",
              "<!DOCTYPE html>\n<html><head><title>Quintara Help</title><style>p { margin: 0 }</style></head>\n"
              "<body><h1>Quintara</h1>\n<!-- a note -->\n<p>Help &rarr; Help opens\n   this page,"
              " M&uuml;ller &amp; Co.</p>\n<ul><li>one</li><li>two</li></ul></body></html>\n");
    start({Erika});
    win16::chooseMenuItem(hWndMain, IDM_HELP);
    pump();
    HWND help = FindWindowA("QuintaraShimHelpWindow", "Quintara Help");
    ASSERT_TRUE(help) << "no help window";
    HWND text = GetWindow(help, GW_CHILD);
    EXPECT_EQ(textOf(text), L"Quintara\r\n\r\nHelp \u2192 Help opens this page, M\u00fcller & Co.\r\n\r\n- one\r\n- two");
    EXPECT_TRUE(IsWindowEnabled(hWndMain)) << "the program goes on while the page is open";
    win16::pressKey(text, VK_ESCAPE);
    pump();
    EXPECT_FALSE(IsWindow(help)) << "Esc closes the page";
}

// Installed, the help page lies with the programs, not in the directory's folder: Help finds it
// there, and the window shows it when the system cannot.
TEST_F(Program, HelpFindsThePageBesideTheProgramWhenTheFolderHasNone) {
    MissingOpener opener;
    const std::string programs = folder.path() + "\\programs";
    CreateDirectoryA(programs.c_str(), nullptr);
    writeFile("programs\\quintr_e.htm", "<h1>Installed help</h1>");
    win16::setProgramFolder(programs);
    start({Erika});
    win16::chooseMenuItem(hWndMain, IDM_HELP);
    pump();
    HWND help = FindWindowA("QuintaraShimHelpWindow", "Quintara Help");
    ASSERT_TRUE(help) << "no help window";
    EXPECT_EQ(textOf(GetWindow(help, GW_CHILD)), L"Installed help");
    DestroyWindow(help);
    win16::setProgramFolder("");
}

}  // namespace
