// Outcome checks shared by all end-to-end cases.
#include "outcome.hpp"

#include "test_configuration.hpp"

#include <cstdio>

namespace vek_e2e {

// Turns a finished run into a gtest verdict whose failure message carries the whole run. Expected
// texts go through console_text and expected codes through status_seen_by_parent before
// comparison, so a case states one set of values for every target. Output is compared before the
// exit status, which check_status judges last. Each failure message ends with summary, which
// relies on printable to keep control bytes visible.
std::string printable(const std::string& bytes) {
    std::string text = "\"";
    // The loop variable is unsigned because a signed char of 0xE9 would be negative and
    // sign-extend in the %02X format, overflowing the small buffer's room; as unsigned it gives
    // \xE9.
    for (unsigned char c : bytes) {
        switch (c) {
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '"':
                text += "\\\"";
                break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    text += hex;
                } else {
                    text += static_cast<char>(c);
                }
        }
    }
    return text + "\"";
}

// The first known ending wins, in the order tested here. A timeout is added as a note instead of
// replacing the ending, so a run that was killed late still shows how it ended.
std::string run_result::describe_ending() const {
    std::string text;
    if (exit_status)
        text = "exited with status " + std::to_string(*exit_status);
    else if (killed_by_interrupt)
        text = "killed by the interrupt signal";
    else if (!other_ending.empty())
        text = other_ending;
    else
        text = "ending unknown";
    if (timed_out) text += " (killed by the runner after the deadline)";
    return text + " after " + std::to_string(duration().count()) + " ms";
}

// Fractions are cut off, not rounded: 1.9 ms gives 1.
long long milliseconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

std::string summary(const run_result& result) {
    std::string text = "run " + result.describe_ending() + "\n  stdout " + printable(result.out.bytes()) +
                       "\n  stderr " + printable(result.err.bytes());
    // Only complete lines get a timestamp here; an unterminated tail shows up solely in the quoted
    // bytes above.
    for (const auto& line : result.err.lines())
        text += "\n  stderr line at " + std::to_string(milliseconds_between(result.started, line.arrived)) +
                " ms: " + printable(line.text);
    for (const auto& line : result.out.lines())
        text += "\n  stdout line at " + std::to_string(milliseconds_between(result.started, line.arrived)) +
                " ms: " + printable(line.text);
    return text;
}

namespace {

testing::AssertionResult check_status(const run_result& result, std::int32_t exit_code) {
    const int exit_status = status_seen_by_parent(exit_code);
    // The deadline is tested first, so a timed-out run fails even with a matching status; the
    // optional is tested before it is dereferenced.
    if (result.timed_out || !result.exit_status || *result.exit_status != exit_status)
        return testing::AssertionFailure()
               << "expected exit status " << exit_status << " (exit code " << exit_code << ")\n"
               << summary(result);
    return testing::AssertionSuccess();
}

}  // namespace

std::string stderr_once_connected(const run_result& result, const std::string& expected) {
    return once_connected(result.err.bytes(), expected);
}

std::string once_connected(const std::string& output, const std::string& expected) {
    const std::string warning = "Warning: ";
    std::string rest = output;
    if (expected.compare(0, warning.size(), warning) == 0) return rest;
    while (rest.compare(0, warning.size(), warning) == 0 && rest.find('\n') != std::string::npos)
        rest.erase(0, rest.find('\n') + 1);
    return rest;
}

testing::AssertionResult has_outcome(const run_result& result, const expected_outcome& expected) {
    const std::string out = console_text(expected.out);
    const std::string err = console_text(expected.err);
    if (result.out.bytes() != out || stderr_once_connected(result, err) != err) {
        return testing::AssertionFailure() << "expected stdout " << printable(out) << "\n"
                                           << "expected stderr " << printable(err) << "\n"
                                           << "expected exit code " << expected.exit_status << "\n"
                                           << summary(result);
    }
    return check_status(result, expected.exit_status);
}

testing::AssertionResult has_stderr_and_status(const run_result& result, const std::string& err, int exit_status) {
    // Stdout is not compared, but summary still prints it on failure.
    if (stderr_once_connected(result, console_text(err)) != console_text(err))
        return testing::AssertionFailure() << "expected stderr " << printable(console_text(err)) << "\n"
                                           << summary(result);
    return check_status(result, exit_status);
}

testing::AssertionResult ended_by_interrupt_within(const run_result& result, std::chrono::milliseconds limit) {
    if (!result.interrupt_sent)
        return testing::AssertionFailure() << "the interrupt was never sent\n" << summary(result);
    // A Windows program ends on Ctrl-C with STATUS_CONTROL_C_EXIT, of which a POSIX parent sees the low byte.
    constexpr std::int32_t status_control_c_exit = static_cast<std::int32_t>(0xC000013Au);
    // An empty exit_status compares unequal to any number, so a run without one counts as not
    // interrupted here and needs no separate test.
    const bool interrupted = windows_target() ? result.exit_status == status_seen_by_parent(status_control_c_exit)
                                              : result.killed_by_interrupt;
    if (!interrupted || result.timed_out)
        return testing::AssertionFailure() << "expected death by the interrupt\n" << summary(result);
    // Dereferencing interrupt_sent relies on the early return above for runs that never got the
    // interrupt.
    auto took = milliseconds_between(*result.interrupt_sent, result.ended);
    // The limit is exclusive: with 500 ms, a death after 499.9 ms counts as 499 and passes, while
    // 500 fails.
    if (took >= limit.count())
        return testing::AssertionFailure()
               << "died " << took << " ms after the interrupt, limit " << limit.count() << " ms\n"
               << summary(result);
    return testing::AssertionSuccess();
}

}  // namespace vek_e2e
