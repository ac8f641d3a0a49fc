// Ctrl-C in every phase, and a standard output that is closed or has no reader.
#include "e2e_fixture.hpp"

#include <algorithm>

namespace vek_e2e {
namespace {

const std::string running = "converter: running";

// Standard error holds only `allowed` lines, and each of `required` at least once.
testing::AssertionResult only_lines(const run_result& result, const std::vector<std::string>& allowed,
                                    const std::vector<std::string>& required) {
    const auto& lines = result.err.lines();
    if (!result.err.bytes().empty() && result.err.bytes().back() != '\n')
        return testing::AssertionFailure() << "stderr does not end with a whole line\n" << summary(result);
    for (const auto& line : lines)
        if (std::find(allowed.begin(), allowed.end(), line.text) == allowed.end())
            return testing::AssertionFailure() << "unexpected line " << printable(line.text) << "\n" << summary(result);
    for (const auto& text : required)
        if (std::none_of(lines.begin(), lines.end(), [&](const timed_line& line) { return line.text == text; }))
            return testing::AssertionFailure() << "missing line " << printable(text) << "\n" << summary(result);
    return testing::AssertionSuccess();
}

struct interrupt_case {
    std::string name;
    friend void PrintTo(const interrupt_case& row, std::ostream* os) { *os << row.name; }
    std::string scenario;  // pauses far beyond the runner's deadline: only Ctrl-C ends the CLI in time
    run_trigger trigger;
    std::string expected_stdout;
    // In any number (a converter slow to start may see refused attempts), the required ones at least once.
    std::vector<std::string> allowed_stderr;
    std::vector<std::string> required_stderr;
};

class ctrl_c : public e2e_table_test<interrupt_case> {};

TEST_P(ctrl_c, ends_the_cli_at_once) {
    const auto& row = GetParam();
    cli_run_options options;
    options.scenario = row.scenario;
    options.trigger = row.trigger;
    auto result = box.run(box.install(), {"a"}, options);
    EXPECT_TRUE(ended_by_interrupt_within(result, reaction_limit()));
    EXPECT_EQ(printable(result.out.bytes()), printable(console_text(row.expected_stdout)));
    EXPECT_TRUE(only_lines(result, row.allowed_stderr, row.required_stderr));
    // The converter is still in its long pause, and no longer of interest.
    end_all_descendants(std::chrono::milliseconds(0));
}

using after = run_trigger::after;
INSTANTIATE_TEST_SUITE_P(
    phases, ctrl_c,
    testing::Values(
        // The converter is still running without listening, so the CLI waits for it (a
        // converter slow to start may see a refused attempt first).
        interrupt_case{"while_waiting_for_the_converter",
                       "say " + running + "\npause 600000\nexit 0\n",
                       {after::stderr_line, running, {}, {}},
                       "",
                       {running, refused},
                       {running}},
        // The converter ended successfully without listening: the CLI retries without limit.
        interrupt_case{"while_retrying", "exit 0\n", {after::stderr_line, refused, {}, {}}, "", {refused}, {refused}},
        interrupt_case{"while_reading_replies",
                       "accept\nstatus hello\npause 600000\ncomplete\n",
                       {after::first_stdout_line, {}, {}, {}},
                       "hello\n",
                       {refused},
                       {}}),
    row_name{});

struct unreadable_stdout_case {
    std::string name;
    friend void PrintTo(const unreadable_stdout_case& row, std::ostream* os) { *os << row.name; }
    stdout_mode mode;
};

class unreadable_stdout : public e2e_table_test<unreadable_stdout_case> {};

// Status lines have nowhere to go; warnings, errors and the exit status must be unaffected.
TEST_P(unreadable_stdout, keeps_stderr_and_exit_status) {
    cli_run_options options;
    options.scenario =
        "accept\nstatus first\nwarning w1\nrepeat 200 status filler line\nerror 3 e1\nstatus after\nwarning w2\n"
        "complete\n";
    options.standard_output = GetParam().mode;
    auto result = box.run(box.install(), {"a"}, options);
    EXPECT_TRUE(has_stderr_and_status(result, "w1\ne1\nw2\n", 3));
}

TEST_P(unreadable_stdout, keeps_termination_message) {
    cli_run_options options;
    options.scenario = "accept\nstatus first\nwarning w1\nstatus second\nclose\n";
    options.standard_output = GetParam().mode;
    auto result = box.run(box.install(), {"a"}, options);
    EXPECT_TRUE(has_stderr_and_status(result, "w1\nError: Conversion terminated\n", 1));
}

INSTANTIATE_TEST_SUITE_P(modes, unreadable_stdout,
                         testing::Values(unreadable_stdout_case{"closed", stdout_mode::closed},
                                         unreadable_stdout_case{"pipe_without_reader", stdout_mode::broken_pipe}),
                         row_name{});

}  // namespace
}  // namespace vek_e2e
