// The one callsign hash and the table over it: every callsign found as it was added, however
// many collide in the table's low bits, and the hash's halves distinct over a directory's worth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbxfile/callhash.h"

namespace {

std::vector<std::string> callsigns(std::size_t count) {
    std::vector<std::string> calls;
    calls.reserve(count);
    for (std::size_t i = 0; i < count; ++i) calls.push_back("DL" + std::to_string(i) + (i % 3 ? "ABC" : ""));
    return calls;
}

struct CallOf {
    const std::vector<std::string>* calls;
    std::string_view operator()(std::uint32_t value) const { return (*calls)[value]; }
};

TEST(CallsignTable, FindsEachCallsignOnceAsAddedAndNoOther) {
    const std::vector<std::string> calls = callsigns(20'000);
    dbxfile::CallsignTable table(CallOf{&calls}, 100);  // made small: it grows
    for (std::uint32_t i = 0; i < calls.size(); ++i) {
        bool added = false;
        table.add(calls[i], i, &added);
        ASSERT_TRUE(added) << calls[i];
    }
    for (std::uint32_t i = 0; i < calls.size(); ++i) {
        bool added = true;
        EXPECT_EQ(table.add(calls[i], 0, &added).value, i);
        EXPECT_FALSE(added);
        const auto* slot = table.find(calls[i]);
        ASSERT_NE(slot, nullptr) << calls[i];
        EXPECT_EQ(slot->value, i);
    }
    EXPECT_EQ(table.size(), calls.size());
    for (const char* absent : {"", "DL", "dl1ABC", "DL20000", "DL1ABCX"}) EXPECT_EQ(table.find(absent), nullptr) << absent;
}

TEST(CallsignTable, ClearedItHoldsNothing) {
    const std::vector<std::string> calls = callsigns(10);
    dbxfile::CallsignTable table(CallOf{&calls});
    bool added = false;
    table.add(calls[3], 3, &added);
    table.clear(4);
    EXPECT_EQ(table.find(calls[3]), nullptr);
    EXPECT_EQ(table.size(), 0u);
}

// Callers take either half, or the top bits: a million callsigns of one pattern keep them apart.
TEST(CallsignHash, HalvesDistinctOverAMillionCallsigns) {
    const std::vector<std::string> calls = callsigns(1'000'000);
    std::vector<std::uint64_t> hashes;
    for (const std::string& call : calls) hashes.push_back(dbxfile::callsignHash(call));
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
    for (const int shift : {0, 32}) {
        std::vector<std::uint32_t> halves;
        for (const std::uint64_t h : hashes) halves.push_back(static_cast<std::uint32_t>(h >> shift));
        std::sort(halves.begin(), halves.end());
        const std::size_t distinct = std::unique(halves.begin(), halves.end()) - halves.begin();
        EXPECT_GT(distinct, calls.size() - 1000) << "half at bit " << shift;  // about 116 expected alike
    }
    EXPECT_NE(dbxfile::callsignHash("DL1ABC"), dbxfile::callsignHash(std::string_view("DL1ABC\0", 7)));
}

}  // namespace
