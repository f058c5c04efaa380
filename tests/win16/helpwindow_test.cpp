// WinExec's "Start" of a web page when the desktop cannot show it: the layer's own help window.
// Each test gets its own tree: work/ (the current directory, with the pages), bin/ (all of
// PATH: the fake xdg-open and xdg-mime, and the few tools their scripts use), data/ (all of
// the XDG data folders, where desktop entries are looked up) and out/ (what programs wrote).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The title, the entity in the heading and each link text are matched literally by the tests
// below, so they change together. The filler makes the page taller than the window: without it a
// jump to the heading with id "end" would leave the scroll bar at 0 and prove nothing.
const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Fixture Help</title></head>
<body>
<h1>Fixture &amp; Co</h1>
<p><a href="#end">To the end</a> <a href="other.htm">Other page</a> <a href="../outside.htm">Outside page</a>
<a href="sub/deep.htm">Deeper page</a> <a href="https://example.org/a%20b?q=1">Web page</a></p>
)" "<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n"
    "<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n"
    "<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n"
    "<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n"
    "<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n"
    "<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n<p>filler</p>\n"
    R"(<h2 id="end">The end</h2>
<p>Last words.</p>
</body></html>
)";

// The current directory and the environment belong to the whole process, so SetUp saves them and
// TearDown puts them back. In between, a test writes scripts into bin/, calls WinExec, lets
// settledPages() bring the layer to rest, and then reads what the scripts left in out/.
class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        win16::pumpMessages();  // the layer and its application, made on first use
        previousDir_ = fs::current_path();
        // Only variables that are set get recorded. TearDown unsets all three first, so one that
        // was unset before the test ends up unset again, not empty.
        for (const char* name : {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
            if (const char* value = std::getenv(name)) previousEnv_.emplace_back(name, value);
        std::string templ = (fs::temp_directory_path() / "helpwindow_XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, which is why it gets the writable
        // buffer.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        // Symbolic links are resolved here because the tests compare full paths with those of the
        // shown pages. A temporary folder reached through a link would otherwise have two
        // spellings.
        root_ = fs::canonical(templ);
        for (const char* sub : {"work", "bin", "data/applications", "out"}) fs::create_directories(root_ / sub);
        fs::current_path(root_ / "work");
        // With bin/ as the whole PATH, an xdg-open or browser installed on the machine is not
        // found by name, so each test decides which programs exist.
        setenv("PATH", (root_ / "bin").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root_ / "data").c_str(), 1);
        // The scripts name their shell by absolute path, but mv and sleep are separate programs
        // looked up on PATH.
        for (const char* tool : {"mv", "sleep"}) fs::create_symlink(fs::path("/bin") / tool, root_ / "bin" / tool);
        std::ofstream("page.htm") << kPage;
    }
    void TearDown() override {
        // The order matters: documents are settled and pages closed while their files still exist,
        // a waiting opener is let go before its out/ folder disappears, and the current directory
        // moves away before the tree is deleted.
        win16::settleStartedDocuments();
        win16::closeShownPages();
        releaseOpener();
        for (const char* name : {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) unsetenv(name);
        for (const auto& [name, value] : previousEnv_) setenv(name.c_str(), value.c_str(), 1);
        fs::current_path(previousDir_);
        fs::remove_all(root_);
    }

    fs::path out(const std::string& name) const { return root_ / "out" / name; }

    static void writeScript(const fs::path& file, const std::string& body) {
        // The temporary stream is closed at the end of this statement. The script must be complete
        // and no longer open for writing before it is run, or the system may refuse to execute it.
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::perms(0755));
    }
    // A program that writes its arguments, one a line, to out/tag, then does `then`.
    void writeRecorder(const fs::path& file, const std::string& tag, const std::string& then) const {
        const std::string target = out(tag).string();
        // The arguments go to a .tmp file that is then renamed, so a reader polling for the final
        // name never finds a half-written record. `then` comes last, so the record exists even
        // when the script exits with an error.
        writeScript(file, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + target + ".tmp'\nmv '" + target +
                              ".tmp' '" + target + "'\n" + then + "\n");
    }
    // The opener: records, then exits with `status`; or, when status is -1, waits (boundedly)
    // for out/go and leaves out/gone behind.
    void writeOpener(int status) {
        openerWaits_ = status < 0;
        const std::string go = out("go").string(), gone = out("gone").string();
        // The waiting form gives up after 1500 rounds of 0.02 seconds, about 30 seconds, so a test
        // that dies without creating out/go leaves no script running for good.
        writeRecorder(root_ / "bin" / "xdg-open", "opener",
                      status >= 0 ? "exit " + std::to_string(status)
                                  : "i=0; while [ ! -e '" + go + "' ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\n"
                                    ": > '" + gone + "'");
    }
    // xdg-mime: records its question, then gives `answer` as the default for anything.
    void writeMimeDatabase(const std::string& answer) const {
        writeRecorder(root_ / "bin" / "xdg-mime", "question", answer.empty() ? "" : "echo '" + answer + "'");
    }
    // A desktop entry, and after it an action whose program is always there: it is not the
    // entry's own.
    void writeEntry(const std::string& name, const std::string& categories, const std::string& exec) const {
        // The name may hold a folder, as in "vendor/web.desktop", so the parent is created too.
        const fs::path file = root_ / "data/applications" / name;
        fs::create_directories(file.parent_path());
        // A lookup that read on past the first group would take /bin/sh for the viewer's program,
        // and the case of the uninstalled program would then wrongly count as a working browser.
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Viewer\nCategories=" << categories
                            << "\nExec=" << exec << "\n\n[Desktop Action new]\nCategories=Network;\nExec=/bin/sh\n";
    }

    // A waiting opener is let go, and has gone before its tree goes.
    void releaseOpener() {
        // The flag is cleared as it is read, so the call in TearDown does nothing after a test has
        // already released its opener.
        if (!std::exchange(openerWaits_, false)) return;
        std::ofstream(out("go"));
        // Waits at most 500 times 20 ms, 10 seconds, for the script's last act.
        for (int i = 0; i < 500 && !fs::exists(out("gone")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // No value means the file was never written; an empty list means the program ran without
    // arguments. Callers rely on the difference.
    static std::optional<Words> readLines(const fs::path& file) {
        if (!fs::exists(file)) return std::nullopt;
        Words lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // What the opener was given, once it has written it; nothing when it never ran.
    std::optional<Words> openerArguments(bool expected) const {
        // Polls for up to 10 seconds, but only when a run is expected. Otherwise it looks once, so
        // the cases without an opener cost no waiting.
        for (int i = 0; expected && i < 500 && !fs::exists(out("opener")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return readLines(out("opener"));
    }

    static std::vector<win16::ShownPage> settledPages() {
        win16::settleStartedDocuments();
        QApplication::processEvents();
        return win16::shownPages();
    }

    fs::path previousDir_;
    std::vector<std::pair<std::string, std::string>> previousEnv_;
    fs::path root_;
    bool openerWaits_ = false;
};

TEST_F(HelpWindowTest, ShowsThePageItselfWhenTheDesktopCannotAndOnlyThen) {
    // `window` and `openerRuns` are separate because both can be true: an opener that fails at
    // once has run, and the page is still shown.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        bool window;
        bool openerRuns;
    };
    // A complete, working browser setup. Several cases call it and then take away one part, so
    // that part alone accounts for the result.
    auto withBrowser = [this] {
        writeMimeDatabase("browser.desktop");
        writeEntry("browser.desktop", "Network;WebBrowser;", "browser %u");
        writeScript(root_ / "bin" / "browser", "exit 0\n");
    };
    const Case cases[] = {
        {"no opener at all", [&] { withBrowser(); fs::remove(root_ / "bin/xdg-open"); }, true, false},
        {"nothing registered", [this] { writeOpener(0); writeMimeDatabase(""); }, true, false},
        {"no MIME database to ask", [this] { writeOpener(0); }, true, false},
        {"the registered entry is missing",
         [this] { writeOpener(0); writeMimeDatabase("gone.desktop"); }, true, false},
        {"the registered program is not installed",
         [&] { writeOpener(0); withBrowser(); fs::remove(root_ / "bin/browser"); }, true, false},
        {"a text editor",
         [this] {
             // Everything here is registered and installed; only the categories differ from a
             // browser's. The opener would succeed, yet it must not be run.
             writeOpener(0);
             writeMimeDatabase("editor.desktop");
             writeEntry("editor.desktop", "Utility;TextEditor;", "editor %F");
             writeScript(root_ / "bin" / "editor", "exit 0\n");
         },
         true, false},
        {"the opener fails at once", [&] { writeOpener(4); withBrowser(); }, true, true},
        {"the opener works", [&] { writeOpener(0); withBrowser(); }, false, true},
        {"the opener keeps running, as a browser does", [&] { writeOpener(-1); withBrowser(); },
         false, true},
        {"a browser in a vendor's folder",
         [this] {
             writeOpener(0);
             writeMimeDatabase("vendor-web.desktop");
             // The id "vendor-web.desktop" stands for web.desktop in the folder vendor, the dash
             // taking the place of the slash. The program is a quoted absolute path, so the lookup
             // has to strip the quotes and cannot lean on PATH.
             writeEntry("vendor/web.desktop", "Network;WebBrowser;", "\"" + (root_ / "bin/web").string() + "\" %U");
             writeScript(root_ / "bin" / "web", "exit 0\n");
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a file that is not there is no error, so each case starts from the same empty
        // state whatever the one before it created. The links to mv and sleep stay.
        for (const char* program : {"xdg-open", "xdg-mime", "browser", "editor"}) fs::remove(root_ / "bin" / program);
        fs::remove_all(root_ / "data/applications");
        for (const char* file : {"opener", "question", "go", "gone"}) fs::remove(out(file));
        c.setUp();
        // WinExec reports success with a value above 31, and 33 is expected whether the opener or
        // the help window took the page.
        EXPECT_EQ(WinExec("Start page.htm", SW_SHOWNORMAL), 33u);
        const std::vector<win16::ShownPage> pages = settledPages();
        ASSERT_EQ(pages.size(), c.window ? 1u : 0u);
        if (c.window) {
            EXPECT_EQ(pages[0].file, (root_ / "work/page.htm").string());
            EXPECT_EQ(pages[0].title, "Fixture Help");
            EXPECT_TRUE(pages[0].window->isVisible());
            // The window goes before the next case, which counts the shown pages from zero.
            delete pages[0].window;
        }
        EXPECT_EQ(openerArguments(c.openerRuns), c.openerRuns ? std::optional(Words{"page.htm"}) : std::nullopt);
        // This must come before releaseOpener(). For the opener that keeps running it shows that
        // WinExec and the settling returned without waiting for the program to end.
        EXPECT_FALSE(fs::exists(out("gone"))) << "the waiting opener still runs";
        // The question is checked only when both programs exist.
        if (fs::exists(root_ / "bin/xdg-mime") && fs::exists(root_ / "bin/xdg-open")) {
            EXPECT_EQ(readLines(out("question")), (Words{"query", "default", "text/html"}));
        }
        releaseOpener();
    }
}

TEST_F(HelpWindowTest, ShowsOnlyAPlainPageOfTheCurrentFolderNamedWithoutAFolder) {
    fs::create_directory("sub");
    fs::create_directory("dir.htm");
    std::ofstream("sub/page.htm") << kPage;
    // The pages in sub/ and in the parent folder really exist and have the same content, so their
    // refusal comes from the folder in the name and not from a missing file.
    std::ofstream(root_ / "page.htm") << kPage;
    std::ofstream("notes.txt") << kPage;
    std::ofstream("PAGE.HTML") << kPage;
    // Opening a FIFO for reading blocks until a writer comes, so a layer that opened the name
    // before checking the file's type would hang here.
    ASSERT_EQ(mkfifo("fifo.htm", 0644), 0);
    const std::string absolute = "Start " + (root_ / "work/page.htm").string();
    const std::pair<std::string, bool> cases[] = {
        {"Start PAGE.HTML", true},     {"Start sub/page.htm", false}, {"Start ../page.htm", false},
        {absolute, false},             {"Start fifo.htm", false},     {"Start dir.htm", false},
        {"Start missing.htm", false},  {"Start notes.txt", false},    {"Start page.htm page.htm", false},
        {"Start \"\"", false},
    };
    for (const auto& [line, shown] : cases) {
        SCOPED_TRACE(line);
        // 2 is the "file not found" result.
        EXPECT_EQ(WinExec(line.c_str(), SW_SHOWNORMAL), shown ? 33u : 2u) << "no opener on PATH either";
        const std::vector<win16::ShownPage> pages = settledPages();
        ASSERT_EQ(pages.size(), shown ? 1u : 0u);
        if (shown) delete pages[0].window;
    }
}

// A click on the link's text, as the user gives it.
void clickLink(QTextBrowser* browser, const QString& text) {
    QTextCursor found = browser->document()->find(text);
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    browser->ensureCursorVisible();
    QTextCursor middle(browser->document());
    // Aims at the middle of the text: for "To the end", ten characters, that is five past its
    // start. cursorRect() answers in viewport coordinates, so the click goes to the viewport.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    const QPoint at = browser->cursorRect(middle).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

TEST_F(HelpWindowTest, FollowsLinksWithinThePageAndItsFolderAndHandsWebLinksOn) {
    writeOpener(0);
    // With no default registered the page gets the help window although the opener works, so the
    // only run of the opener in this test comes from the web link.
    writeMimeDatabase("");
    std::ofstream("other.htm") << "<html><head><title>Other</title></head><body><p>The other page.</p>"
                                  "<p><a href=\"page.htm#end\">Back to the end</a></p></body></html>";
    std::ofstream(root_ / "outside.htm") << "<html><body><p>Outside the folder.</p></body></html>";
    fs::create_directory("sub");
    std::ofstream("sub/deep.htm") << "<html><body><p>Deeper in.</p></body></html>";
    ASSERT_EQ(WinExec("Start page.htm", SW_SHOWNORMAL), 33u);
    std::vector<win16::ShownPage> pages = settledPages();
    ASSERT_EQ(pages.size(), 1u);
    auto* browser = qobject_cast<QTextBrowser*>(pages[0].window);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);

    clickLink(browser, "To the end");
    EXPECT_GT(browser->verticalScrollBar()->value(), 0) << "scrolled to the heading";
    // Back to the top, where the links clicked next are.
    browser->verticalScrollBar()->setValue(0);

    // Both targets exist, so an unchanged title means the link was refused, not that its file was
    // missing.
    for (const char* refused : {"Outside page", "Deeper page"}) {
        clickLink(browser, refused);
        EXPECT_EQ(win16::shownPages()[0].title, "Fixture Help") << refused;
    }

    clickLink(browser, "Web page");
    // The address arrives with %20 still encoded and its query intact.
    EXPECT_EQ(openerArguments(true), (Words{"https://example.org/a%20b?q=1"}));
    EXPECT_EQ(win16::shownPages()[0].title, "Fixture Help");

    clickLink(browser, "Other page");
    pages = win16::shownPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].title, "Other");
    EXPECT_EQ(pages[0].file, (root_ / "work/other.htm").string());
    EXPECT_NE(pages[0].text.find("The other page."), std::string::npos);

    ASSERT_EQ(WinExec("Start page.htm", SW_SHOWNORMAL), 33u) << "Help again, while the window is open";
    pages = settledPages();
    ASSERT_EQ(pages.size(), 1u);
    // The same widget is reused and returns to the first page; no second window opens.
    EXPECT_EQ(pages[0].window, browser);
    EXPECT_EQ(pages[0].title, "Fixture Help");

    clickLink(browser, "Other page");
    // This link names another page and a place in it, so the page must be loaded before the jump
    // can scroll.
    clickLink(browser, "Back to the end");
    EXPECT_EQ(win16::shownPages()[0].title, "Fixture Help");
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);
}

TEST_F(HelpWindowTest, IsAWindowOfItsOwnNotModalThatClosesWithEscape) {
    ASSERT_EQ(WinExec("Start page.htm", SW_SHOWNORMAL), 33u);
    const std::vector<win16::ShownPage> pages = settledPages();
    ASSERT_EQ(pages.size(), 1u);
    // QPointer turns null when the widget is destroyed, which lets the end of the test tell a
    // deleted window from a hidden one.
    const QPointer<QWidget> window = pages[0].window;
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), "Fixture Help");
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The text is the rendered page: the entity is decoded and no heading tag is left in it.
    EXPECT_NE(pages[0].text.find("Fixture & Co"), std::string::npos);
    EXPECT_EQ(pages[0].text.find("<h"), std::string::npos);

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    QApplication::processEvents();
    // processEvents() does not carry out a deleteLater() requested at this level, so the deferred
    // deletions are sent explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "closed, and gone";
    EXPECT_TRUE(win16::shownPages().empty());
}

}  // namespace
