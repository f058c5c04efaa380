// Resource images, templates and string tables that do not fit: the layer's reader gives nothing
// rather than a read past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>

#include "testing.h"
#include "win16/resource_bytes.h"

namespace {

HINSTANCE inst() { return win16::testInstance(); }

using win16test::resourceBytes;

constexpr WORD kMemoryFlags = 0x1030;  // moveable, pure, discardable
constexpr WORD kEnglish = 0x0409;

void put(std::vector<BYTE>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? static_cast<BYTE>(value >> (8 * i)) : 0);
}

// One entry of a .res image, named by ordinals: its header, its data, padding to a DWORD.
std::vector<BYTE> entry(WORD type, WORD name, const std::vector<BYTE>& data) {
    std::vector<BYTE> out;
    put(out, static_cast<DWORD>(data.size()), 4);
    put(out, 32, 4);  // the header's size
    for (WORD ordinal : {type, name}) {
        put(out, 0xFFFF, 2);
        put(out, ordinal, 2);
    }
    put(out, 0, 4);  // data version
    put(out, kMemoryFlags, 2);
    put(out, kEnglish, 2);
    put(out, 0, 8);  // version, characteristics
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4) out.push_back(0);
    return out;
}

// An image of exactly these bytes, after the empty entry every .res starts with, registered
// while it lives; held in an array of its own size, so that a read past it is one past the
// allocation.
struct CraftedImage {
    explicit CraftedImage(const std::vector<BYTE>& entries) {
        std::vector<BYTE> all = entry(0, 0, {});
        all.insert(all.end(), entries.begin(), entries.end());
        size = all.size();
        bytes.reset(new BYTE[size]);
        std::memcpy(bytes.get(), all.data(), size);
        registered = std::make_unique<win16::ResourceImage>(bytes.get(), size);
    }
    std::unique_ptr<BYTE[]> bytes;
    size_t size = 0;
    std::unique_ptr<win16::ResourceImage> registered;
};

std::vector<BYTE> operator+(std::vector<BYTE> a, const std::vector<BYTE>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<BYTE> kByte = {0x42};

TEST(Resources, AnEntryThatDoesNotFitItsImageIsNotThere) {
    std::vector<BYTE> good = entry(10, 900, kByte);
    std::vector<BYTE> bad = entry(10, 901, kByte);
    struct Case {
        const char* what;
        std::vector<BYTE> tail;
    };
    std::vector<BYTE> pastTheEnd = bad, shortHeader = bad, cutInTheName = bad;
    pastTheEnd[0] = 0x10;   // 16 bytes of data, of which 4 are there
    shortHeader[4] = 0x0C;  // a header of 12 bytes, which cannot hold its own fields
    cutInTheName.resize(14);
    for (const Case& c : {Case{"data past the end", pastTheEnd}, Case{"header too short", shortHeader},
                          Case{"cut in the name", cutInTheName}, Case{"cut in the sizes", {0x01, 0x00}}}) {
        SCOPED_TRACE(c.what);
        CraftedImage image(good + c.tail);
        EXPECT_EQ(resourceBytes(MAKEINTRESOURCE(900), RT_RCDATA).size(), 1u) << "the entries before it stay";
        EXPECT_EQ(FindResource(inst(), MAKEINTRESOURCE(901), RT_RCDATA), nullptr);
    }
    EXPECT_EQ(FindResource(inst(), MAKEINTRESOURCE(900), RT_RCDATA), nullptr) << "gone with its image";
}

TEST(Resources, AFormWhoseControlRunsPastItsResourceIsNotMade) {
    win16::DialogTemplate form(WS_POPUP, 0, 0, 50, 20, "Whole");
    form.add("button", 1, "OK", 1, 1, 20, 10, WS_CHILD | WS_VISIBLE);
    form.add("static", 2, "Text that is cut off", 1, 12, 40, 8, WS_CHILD | WS_VISIBLE);
    const std::vector<BYTE>& whole = form.bytes();
    std::vector<BYTE> cutInText(whole.begin(), whole.end() - 12), cutInHeader(whole.begin(), whole.end() - 50);
    std::vector<BYTE> headerOnly(whole.begin(), whole.begin() + sizeof(DLGTEMPLATE) - 2);
    CraftedImage image(entry(5, 910, whole) + entry(5, 911, cutInText) + entry(5, 912, cutInHeader) +
                entry(5, 913, headerOnly));
    auto open = [&](int number) {
        auto bytes = resourceBytes(MAKEINTRESOURCE(number), RT_DIALOG);
        return bytes.empty() ? nullptr
                             : CreateDialogIndirect(inst(), reinterpret_cast<LPCDLGTEMPLATE>(bytes.data()), nullptr, nullptr);
    };
    HWND made = open(910);
    ASSERT_TRUE(made) << "the whole template makes its form";
    EXPECT_TRUE(GetDlgItem(made, 2));
    DestroyWindow(made);
    for (int number : {911, 912, 913}) EXPECT_EQ(open(number), nullptr) << "template " << number;
}

TEST(Resources, StringsAndIconsThatDoNotFitAreNotThere) {
    // Block 50 holds ids 784 to 799: 784 is "Hi", 785 claims ten code units and has two.
    std::vector<BYTE> block;
    put(block, 2, 2);
    put(block, 'H', 2);
    put(block, 'i', 2);
    put(block, 10, 2);
    put(block, 'c', 2);
    put(block, 'u', 2);
    // A group of one 2 x 2 picture whose bits are cut short.
    std::vector<BYTE> group;
    for (DWORD v : {0u, 1u, 1u}) put(group, v, 2);
    for (DWORD v : {2u, 2u, 2u, 0u}) put(group, v, 1);
    for (DWORD v : {1u, 1u}) put(group, v, 2);
    put(group, 48, 4);
    put(group, 920, 2);
    std::vector<BYTE> dib;
    for (DWORD v : {40u, 2u, 4u}) put(dib, v, 4);
    put(dib, 1, 2);
    put(dib, 1, 2);  // one bit a pixel: two colours
    put(dib, 0, 24);
    put(dib, 0x000000, 4);
    put(dib, 0xFFFFFF, 4);
    put(dib, 0x40, 4);  // the XOR rows, a DWORD each; the AND rows are missing
    put(dib, 0x80, 4);
    CraftedImage image(entry(6, 50, block) + entry(14, 921, group) + entry(3, 920, dib));
    char buffer[16];
    EXPECT_EQ(LoadString(inst(), 784, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "Hi");
    EXPECT_EQ(LoadString(inst(), 785, buffer, sizeof buffer), 0) << "runs past its block";
    EXPECT_EQ(LoadString(inst(), 786, buffer, sizeof buffer), 0) << "after the cut";
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(LoadIcon(inst(), MAKEINTRESOURCE(921)), nullptr);
}

}  // namespace
