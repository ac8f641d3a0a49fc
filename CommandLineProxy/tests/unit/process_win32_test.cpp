// The exit status on Windows: all 32 bits reach the parent.
#include <gtest/gtest.h>

#include "front_end/process.hpp"

namespace vek {
namespace {

TEST(ProcessExitStatus, IsTheExitCodeUnchanged) {
    for (const std::int32_t exit_code : {0, 1, 3, 256, -1, 2147483647, -2147483647 - 1}) {
        EXPECT_EQ(process_exit_status(exit_code), exit_code);
    }
}

}  // namespace
}  // namespace vek
