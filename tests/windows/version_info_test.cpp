// The three programs as Windows shows them: the version information Explorer's properties read,
// an icon, and the application manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string besideMe(const std::string& name) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string own(path, length);
    return own.substr(0, own.find_last_of("\\/") + 1) + name;
}

// A value of the version information's string table in US English, Windows-1252.
std::string versionText(const std::vector<BYTE>& info, const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueA(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return std::string(static_cast<const char*>(value), length - 1);
}

struct Program {
    const char* file;
    const char* description;
};

class Programs : public ::testing::TestWithParam<Program> {};

TEST_P(Programs, CarryTheirVersionInformation) {
    const std::string path = besideMe(GetParam().file);
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
    ASSERT_GT(size, 0u) << path;
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    EXPECT_EQ(versionText(info, "ProductName"), "Quintara");
    EXPECT_EQ(versionText(info, "ProductVersion"), "3.01");
    EXPECT_EQ(versionText(info, "FileVersion"), "3.01");
    EXPECT_EQ(versionText(info, "FileDescription"), GetParam().description);
    EXPECT_EQ(versionText(info, "OriginalFilename"), GetParam().file);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 3)) << "3.01 is 3,1";
}

TEST_P(Programs, HaveAnIconAndAManifest) {
    const std::string path = besideMe(GetParam().file);
    EXPECT_GE(ExtractIconExA(path.c_str(), -1, nullptr, nullptr, 0), 1u);
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module);
    HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_TRUE(manifest);
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    const std::string manifestText(text, SizeofResource(module, manifest));
    EXPECT_NE(manifestText.find("asInvoker"), std::string::npos);
    EXPECT_NE(manifestText.find("supportedOS"), std::string::npos);
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, Programs,
    ::testing::Values(Program{"quintara.exe", "Quintara, the amateur-radio station directory"},
                      Program{"dbxtool.exe", "dbxtool, the station directory from the command line"},
                      Program{"i_view32.exe", "The picture viewer of Quintara"}),
    [](const ::testing::TestParamInfo<Program>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

}  // namespace
