// The Windows tests' main: a test program started again as a child runs only its part
// (support/child_process.h); otherwise every test runs.
#include <gtest/gtest.h>

#include "support/child_process.h"

int main(int argc, char** argv) {
    if (const std::optional<int> code = dbxtest::runAsChild(argc, argv)) return *code;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
