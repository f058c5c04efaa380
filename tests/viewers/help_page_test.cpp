// The Help command on a desktop without a web browser: the program's own help page, in the
// help window of the layer, in a fresh folder whose PATH offers no opener.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/station_files.h"
#include "testing.h"
#include "viewers/viewers.h"

namespace {

namespace fs = std::filesystem;

std::string helpPage() {
    std::ifstream in(HELP_PAGE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A heading's text as a reader sees it: its tags dropped, its entities decoded. An entity the
// table does not know fails the test, so that none slips through unchecked.
std::string shownText(std::string html) {
    html = std::regex_replace(html, std::regex("<[^>]*>"), "");
    static const std::map<std::string, std::string> entities = {
        {"&amp;", "&"}, {"&rarr;", "\u2192"}, {"&ndash;", "\u2013"}, {"&middot;", "\u00b7"}, {"&times;", "\u00d7"}};
    for (const auto& [entity, text] : entities)
        for (std::size_t at; (at = html.find(entity)) != std::string::npos;) html.replace(at, entity.size(), text);
    EXPECT_EQ(html.find('&'), std::string::npos) << "an entity to add to the table: " << html;
    return html;
}

std::vector<std::string> headings(const std::string& page) {
    std::vector<std::string> found;
    const std::regex heading("<h([1-6])[^>]*>([\\s\\S]*?)</h\\1>");
    for (std::sregex_iterator it(page.begin(), page.end(), heading), end; it != end; ++it)
        found.push_back(shownText((*it)[2]));
    return found;
}

class HelpPage : public ::testing::Test {
protected:
    void SetUp() override {
        win16::pumpMessages();  // the layer and its application
        if (const char* path = std::getenv("PATH")) previousPath_ = path;
        fs::create_directory(folder_.path() + "/bin");
        setenv("PATH", (folder_.path() + "/bin").c_str(), 1);  // no xdg-open, no xdg-mime
        fs::copy_file(HELP_PAGE, folder_.path() + "/quintr_e.htm");
    }
    void TearDown() override {
        win16::closeShownPages();
        setenv("PATH", previousPath_.c_str(), 1);
    }

    dbxtest::Folder folder_;
    std::string previousPath_;
};

TEST_F(HelpPage, ShowsEveryHeadingAndNoTagWithoutABrowser) {
    const std::string page = helpPage();
    const std::vector<std::string> expected = headings(page);
    ASSERT_GE(expected.size(), 10u) << "the page's headings, as written in it";
    ZeigeHilfe();
    win16::settleStartedDocuments();
    const std::vector<win16::ShownPage> pages = win16::shownPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].title, "Quintara Help");
    EXPECT_EQ(fs::path(pages[0].file).filename(), "quintr_e.htm");
    for (const std::string& heading : expected) EXPECT_NE(pages[0].text.find(heading), std::string::npos) << heading;
    EXPECT_EQ(pages[0].text.find("<h"), std::string::npos);
    EXPECT_EQ(pages[0].text.find("</"), std::string::npos);
}

// The window follows a link within the page to the element of that id.
TEST(HelpPageText, EveryLinkWithinThePageHasItsTarget) {
    const std::string page = helpPage();
    std::set<std::string> ids;
    const std::regex id("\\sid=\"([^\"]+)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), id), end; it != end; ++it) ids.insert((*it)[1]);
    const std::regex link("href=\"#([^\"]*)\"");
    int links = 0;
    for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it, ++links)
        EXPECT_TRUE(ids.count((*it)[1])) << "#" << (*it)[1];
    EXPECT_GT(links, 0);
}

}  // namespace
