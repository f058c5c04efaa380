// Resources declared in C++ and found by name, without regard to case.
#include <gtest/gtest.h>

#include "testing.h"

namespace {

static const DLGTEMPLATE form = {WS_POPUP, 1, 2, 3, 4, "Form", nullptr, 0};
static const char* const rows[] = {"01", "10"};
static const ICONTEMPLATE icon = {2, 2, {RGB(0, 0, 0), RGB(255, 255, 255)}, rows};
static const RESOURCE resources[] = {
    {RT_DIALOG, MAKEINTRESOURCE(5), &form},
    {RT_STRING, MAKEINTRESOURCE(1), "Quintara"},
    {RT_ICON, "QUINTARA", &icon},
    {RT_DIALOG, "NAMED", &form},
};
RESOURCE_SCRIPT(resources);

TEST(Resources, FoundLoadedAndLocked) {
    HINSTANCE inst = win16::testInstance();
    HRSRC found = FindResource(inst, MAKEINTRESOURCE(5), RT_DIALOG);
    ASSERT_TRUE(found);
    HGLOBAL loaded = LoadResource(inst, found);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(LockResource(loaded), &form);
    EXPECT_FALSE(GlobalUnlock(loaded)) << "no lock left";
    EXPECT_FALSE(FreeResource(loaded)) << "FALSE: freed";
    EXPECT_EQ(FindResource(inst, MAKEINTRESOURCE(4), RT_DIALOG), nullptr) << "there is no template 4";
    EXPECT_EQ(FindResource(inst, MAKEINTRESOURCE(5), RT_MENU), nullptr);
    EXPECT_TRUE(FindResource(inst, "named", RT_DIALOG)) << "names compare without case";
    EXPECT_TRUE(FindResource(inst, "#5", RT_DIALOG)) << "\"#5\" names number 5";
}

TEST(Resources, LoadStringCountsTheTerminator) {
    char buffer[30];
    EXPECT_EQ(LoadString(win16::testInstance(), 1, buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "Quintara");
    EXPECT_EQ(LoadString(win16::testInstance(), 1, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Quin");
    EXPECT_EQ(LoadString(win16::testInstance(), 2, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(Resources, IconsCursorsAndProcedureInstances) {
    EXPECT_TRUE(LoadIcon(win16::testInstance(), "Quintara"));
    EXPECT_EQ(LoadIcon(win16::testInstance(), "NONE"), nullptr);
    EXPECT_TRUE(LoadIcon(nullptr, IDI_APPLICATION));
    EXPECT_TRUE(LoadCursor(nullptr, IDC_ARROW));
    FARPROC proc = reinterpret_cast<FARPROC>(&DefWindowProc);
    EXPECT_EQ(MakeProcInstance(proc, win16::testInstance()), proc);
    BYTE data[4] = {1, 2, 3, 4};
    EXPECT_EQ(GetInstanceData(win16::testInstance(), data, 4), 0) << "there never is an earlier instance";
}

}  // namespace
