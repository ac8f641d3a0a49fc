// The exit status the parent sees: never success for a failure.
#include "front_end/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace vek {
namespace {

TEST(ProcessExitStatus, KeepsTheLowByteButNeverTurnsAFailureIntoSuccess) {
    const std::pair<std::int32_t, int> cases[] = {
        {0, 0},   {1, 1},   {3, 3},    {255, 255},           {257, 1}, {-1, 255}, {2147483647, 255},
        {256, 1}, {512, 1}, {-256, 1}, {-2147483647 - 1, 1},
    };
    for (const auto& [exit_code, status] : cases) {
        EXPECT_EQ(process_exit_status(exit_code), status) << exit_code;
    }
}

// A parent may start the CLI with SIGCHLD ignored; waiting for the converter's
// command needs the default back.
TEST(PrepareProcess, RestoresTheDefaultForSigchld) {
    const auto saved_sigchld = signal(SIGCHLD, SIG_IGN);
    const auto saved_sigpipe = signal(SIGPIPE, SIG_DFL);
    prepare_process();
    struct sigaction sigchld {};
    sigaction(SIGCHLD, nullptr, &sigchld);
    signal(SIGCHLD, saved_sigchld);
    signal(SIGPIPE, saved_sigpipe);
    EXPECT_EQ(sigchld.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace vek
