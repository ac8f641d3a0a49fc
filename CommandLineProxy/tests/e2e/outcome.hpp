// Comparing a finished run with what the test expects, with readable failure messages.
#pragma once

#include "process_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vek_e2e {

// The CLI's own lines that many cases expect.
inline const std::string terminated = "Error: Conversion terminated\n";
inline const std::string refused = "Warning: Connection refused";

// Texts as a POSIX program writes them (line ends "\n") and the CLI's exit code; the
// checks turn them into what the target platform shows its parent.
struct expected_outcome {
    std::string out;
    std::string err;
    std::int32_t exit_status = 0;
};

// Bytes shown with C-style escapes so newlines and non-ASCII are visible in messages.
std::string printable(const std::string& bytes);

// Standard error without the warnings of attempts refused before the converter listened, which
// a converter slow to start (Wine on a busy machine) causes; kept where `expected` starts with one.
std::string stderr_once_connected(const run_result& result, const std::string& expected);
// The same for any output that holds standard error, such as both streams in one pipe.
std::string once_connected(const std::string& output, const std::string& expected);

// Exact stdout, exact stderr (once connected) and exit status (not a signal, not a timeout).
testing::AssertionResult has_outcome(const run_result& result, const expected_outcome& expected);

// Exact stderr and exit status only (stdout was closed or broken).
testing::AssertionResult has_stderr_and_status(const run_result& result, const std::string& err, int exit_status);

testing::AssertionResult ended_by_interrupt_within(const run_result& result, std::chrono::milliseconds limit);

// Everything about a run, for SCOPED_TRACE.
std::string summary(const run_result& result);

// Milliseconds between two moments, for timing checks.
long long milliseconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

}  // namespace vek_e2e
