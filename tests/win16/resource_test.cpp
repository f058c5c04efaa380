// The program's resource script as the resource compiler wrote it (resources/quintara.rc),
// found by name without regard to case.
#include <gtest/gtest.h>

#include <cstring>

#include "resources/resource.h"
#include "testing.h"

namespace {

HINSTANCE inst() { return win16::testInstance(); }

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
    EXPECT_FALSE(FreeResource(loaded)) << "FALSE: freed";
    EXPECT_EQ(LockResource(loaded), nullptr) << "freed: nothing to lock";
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

}  // namespace
