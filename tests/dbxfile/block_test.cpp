// The page-aligned block that file data is read into and written from: where it begins, the room
// it holds, what growing keeps, and what a move leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "dbxfile/block.h"
#include "dbxfile/os.h"

namespace {

using dbxfile::Block;

bool onPageBoundary(const char* p) { return reinterpret_cast<std::uintptr_t>(p) % dbxfile::os::kPageBytes == 0; }

TEST(Block, BeginsOnAPageAndHoldsWholePages) {
    for (std::size_t size : {std::size_t{1}, std::size_t{438}, std::size_t{4095}, std::size_t{4096},
                             std::size_t{4097}, std::size_t{2048 * 438}}) {
        Block block(size);
        EXPECT_TRUE(onPageBoundary(block.data())) << size;
        EXPECT_EQ(block.size(), size);
        EXPECT_GE(block.capacity(), size);
        EXPECT_EQ(block.capacity() % dbxfile::os::kPageBytes, 0u) << size;
        block.data()[size - 1] = 'x';  // the last byte is there (AddressSanitizer sees it otherwise)
    }
    const Block none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.capacity(), 0u);
}

TEST(Block, GrowingKeepsEveryByteAndTheAlignment) {
    Block block;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {  // about 1.3 MB in records of 438 bytes: several moves
        const std::string record(438, static_cast<char>('A' + i % 26));
        block.append(record.data(), record.size());
        expected += record;
        ASSERT_TRUE(onPageBoundary(block.data()));
    }
    EXPECT_EQ(std::string(block.data(), block.size()), expected);
    block.resize(10);
    EXPECT_EQ(std::string(block.data(), block.size()), expected.substr(0, 10));
    block.clear();
    EXPECT_TRUE(block.empty());
    EXPECT_GE(block.capacity(), expected.size());  // the room stays for the next batch
}

TEST(Block, AMoveHandsOverTheBytesAndLeavesNothingBehind) {
    Block first(100);
    first.data()[0] = 'q';
    const char* bytes = first.data();
    Block second(std::move(first));
    EXPECT_EQ(second.data(), bytes);
    EXPECT_EQ(second.size(), 100u);
    EXPECT_EQ(first.data(), nullptr);  // NOLINT(bugprone-use-after-move): what a move leaves
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(first.capacity(), 0u);

    Block third(5000);  // its own pages go when it is assigned over
    third = std::move(second);
    EXPECT_EQ(third.data(), bytes);
    EXPECT_EQ(third.data()[0], 'q');
    EXPECT_EQ(second.data(), nullptr);  // NOLINT(bugprone-use-after-move)

    first = std::move(third);  // a moved-from block takes bytes again
    EXPECT_EQ(first.data(), bytes);
    first.append("r", 1);
    EXPECT_EQ(first.data()[100], 'r');
}

}  // namespace
