// Ctrl-C in every phase, and a standard output that is closed or has no reader.
#include "e2e_fixture.hpp"

namespace vek_e2e {
namespace {

using std::chrono::milliseconds;

struct interrupt_case {
    std::string name;
    friend void PrintTo(const interrupt_case& row, std::ostream* os) { *os << row.name; }
    std::string scenario;
    interrupt_trigger trigger;
    std::string expected_stdout;
    std::string expected_stderr;
};

class ctrl_c : public e2e_table_test<interrupt_case> {};

TEST_P(ctrl_c, ends_the_cli_at_once) {
    const auto& row = GetParam();
    cli_run_options options;
    options.scenario = row.scenario;
    options.interrupt = row.trigger;
    if (options.interrupt.event == interrupt_trigger::after::start) options.interrupt.delay += startup_allowance();
    auto result = box.run(box.install(), {"a"}, options);
    EXPECT_TRUE(ended_by_interrupt_within(result, milliseconds(500)));
    EXPECT_EQ(printable(result.out.bytes()), printable(console_text(row.expected_stdout)));
    EXPECT_EQ(printable(result.err.bytes()), printable(console_text(row.expected_stderr)));
}

using after = interrupt_trigger::after;
INSTANTIATE_TEST_SUITE_P(
    phases, ctrl_c,
    testing::Values(
        // The converter is still running, so the CLI is in its first-second wait.
        interrupt_case{
            "while_waiting_for_the_converter", "pause 1200\nexit 0\n", {after::start, milliseconds(400)}, "", ""},
        // The converter ended successfully without listening: the CLI retries without limit.
        interrupt_case{"while_retrying",
                       "exit 0\n",
                       {after::first_stderr_line, milliseconds(300)},
                       "",
                       "Warning: Connection refused\n"},
        interrupt_case{"while_reading_replies",
                       "accept\nstatus hello\npause 1200\ncomplete\n",
                       {after::first_stdout_line, milliseconds(300)},
                       "hello\n",
                       ""}),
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
