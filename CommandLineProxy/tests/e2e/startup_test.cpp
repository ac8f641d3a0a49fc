// Starting the converter: finding it, connection retries, and giving up when it fails.
#include "e2e_fixture.hpp"

#include <algorithm>

namespace vek_e2e {
namespace {

namespace fs = std::filesystem;

// The stand-in writes this line to the console it shares with the CLI ("say"): it shows where the
// converter's own script had got to, so that timings are measured from the converter's actions
// rather than from the CLI's start (a converter that is slow to start must not fail a test).
const std::string mark = "converter: here";

size_t index_of_mark(const run_result& result) {
    const auto& lines = result.err.lines();
    return static_cast<size_t>(
        std::find_if(lines.begin(), lines.end(), [](const timed_line& line) { return line.text == mark; }) -
        lines.begin());
}

// The CLI's first second, which a CLI that sat it out would wait through, ends no earlier than a second after
// the run started. Ending before then shows the CLI reacted to the converter's end at `converter_ended`; when
// that came too late in the second to leave the CLI room to react on a busy machine, nothing can be told.
testing::AssertionResult ended_before_the_first_second_is_over(const run_result& result,
                                                               std::chrono::steady_clock::time_point converter_ended) {
    const auto first_second_over = result.started + std::chrono::seconds(1);
    if (first_second_over - converter_ended < std::chrono::milliseconds(600))
        return testing::AssertionSuccess() << "(not checked: the converter ended late in the first second)";
    if (result.ended < first_second_over) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the CLI ended " << milliseconds_between(converter_ended, result.ended)
                                       << " ms after its converter, when its first second was over\n"
                                       << summary(result);
}

// A busy machine (sanitizers, parallel cases) now and then holds a CLI up past its first second; a CLI
// that sits the second out does so on every run. So the timing is asked of up to three runs of the same
// case, and one in time shows that the CLI reacts to its converter's end. `timing_of_a_run` runs the case
// once more and checks its timing.
template <class TimingOfARun>
testing::AssertionResult in_time_in_one_of_three(testing::AssertionResult first, TimingOfARun timing_of_a_run) {
    for (int run = 2; !first && run <= 3; ++run) first = timing_of_a_run();
    return first;
}

// Standard error as it must be: the mark at `marked`, refused attempts on every other line.
std::string refusals_around_mark(size_t lines, size_t marked) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += (i == marked ? mark : refused) + "\n";
    return text;
}

// The converter starts listening only after 4.6 s: the attempts due at 1, 2, 3 and 4 s are refused, a later one
// works.
TEST_F(e2e_test, retries_once_a_second_until_the_converter_listens) {
    // Listening late enough that four attempts are refused first, also where a busy machine starts
    // the converter late and moves each attempt a little later than the one before.
    auto result = box.run_scenario("pause 5600\nlisten\nsay " + mark + "\naccept\nstatus connected\ncomplete\n", {"a"});
    SCOPED_TRACE(summary(result));
    const auto& lines = result.err.lines();
    const size_t marked = index_of_mark(result);
    ASSERT_LT(marked, lines.size()) << "the converter's mark is missing";
    EXPECT_TRUE(has_outcome(result, {"connected\n", refusals_around_mark(lines.size(), marked), 0}));
    EXPECT_GE(lines.size() - 1, 4u) << "attempts at 1, 2, 3 and 4 s";
    // One attempt may have been refused just before the converter listened and reported just after it.
    EXPECT_LE(lines.size() - 1 - marked, 1u) << "attempts were refused after the converter listened";
    EXPECT_EQ(printable(box.recorded_request().value_or("<none>")), printable("@VEK@a"));
    std::vector<std::chrono::steady_clock::time_point> refusals;
    for (size_t i = 0; i < lines.size(); ++i)
        if (i != marked) refusals.push_back(lines[i].arrived);
    // The warnings are read as they come, so a busy machine moves single ones late: each gap only
    // shows that no attempt follows at once, and their mean that they come once a second.
    for (size_t i = 1; i < refusals.size(); ++i) {
        auto gap = milliseconds_between(refusals[i - 1], refusals[i]);
        EXPECT_GE(gap, 400) << "between warnings " << i << " and " << i + 1;
        EXPECT_LE(gap, 2500) << "between warnings " << i << " and " << i + 1;
    }
    const auto mean_gap = milliseconds_between(refusals.front(), refusals.back()) /
                          static_cast<long long>(std::max<size_t>(refusals.size() - 1, 1));
    EXPECT_GE(mean_gap, 800);
    EXPECT_LE(mean_gap, 1400);
    // The first attempt is due 1 s after start, not at once (a late reading only lengthens this).
    EXPECT_GE(milliseconds_between(result.started, refusals.front()), 800);
}

struct early_failure_case {
    std::string name;
    friend void PrintTo(const early_failure_case& row, std::ostream* os) { *os << row.name; }
    std::string scenario_start;
};

class converter_fails_within_first_second : public e2e_table_test<early_failure_case> {};

TEST_P(converter_fails_within_first_second, exits_1_silently_before_any_attempt) {
    auto result = box.run_scenario(GetParam().scenario_start + "say " + mark + "\nexit 7\n", {"a"});
    SCOPED_TRACE(summary(result));
    const auto& lines = result.err.lines();
    const size_t marked = index_of_mark(result);
    ASSERT_LT(marked, lines.size()) << "the converter's mark is missing";
    // Nothing is attempted once the converter has failed, whenever that was; an attempt due or
    // under way as it failed may still be reported.
    EXPECT_TRUE(has_outcome(result, {"", refusals_around_mark(lines.size(), marked), 1}));
    EXPECT_LE(lines.size() - 1 - marked, 1u) << "attempts were made after the converter failed";
    if (marked > 0) GTEST_SKIP() << "the converter started too slowly to fail within the CLI's first second";
    // The first second's wait ends when the converter does, not when the second is over.
    EXPECT_TRUE(in_time_in_one_of_three(ended_before_the_first_second_is_over(result, lines[marked].arrived), [&] {
        auto again = box.run_scenario(GetParam().scenario_start + "say " + mark + "\nexit 7\n", {"a"});
        const size_t again_marked = index_of_mark(again);
        if (again_marked != 0) return testing::AssertionSuccess() << "(not checked: the converter was slow)";
        return ended_before_the_first_second_is_over(again, again.err.lines()[again_marked].arrived);
    }));
}

INSTANTIATE_TEST_SUITE_P(scenarios, converter_fails_within_first_second,
                         testing::Values(early_failure_case{"at_once", ""},
                                         early_failure_case{"after_100_ms", "pause 100\n"}),
                         row_name{});

TEST_F(e2e_test, converter_failing_while_retrying_stops_the_attempts) {
    auto result = box.run_scenario("pause 2500\nsay " + mark + "\nexit 1\n");
    SCOPED_TRACE(summary(result));
    const auto& lines = result.err.lines();
    const size_t marked = index_of_mark(result);
    ASSERT_LT(marked, lines.size()) << "the converter's mark is missing";
    // The CLI ends by itself (an endless retry would run into the runner's deadline).
    EXPECT_TRUE(has_outcome(result, {"", refusals_around_mark(lines.size(), marked), 1}));
    EXPECT_GE(marked, 1u) << "the CLI was retrying when the converter failed";
    // An attempt due or under way when the converter dies may still be reported; none after that.
    EXPECT_LE(lines.size() - 1 - marked, 1u);
}

TEST_F(e2e_test, missing_converter_ends_with_1_quickly) {
    auto cli = box.install({}, /*with_converter=*/false);
    auto result = box.run(cli, {"a"});
    SCOPED_TRACE(summary(result));
    ASSERT_TRUE(result.exit_status.has_value());
    EXPECT_EQ(*result.exit_status, 1);
    EXPECT_EQ(result.out.bytes(), "");
    // The shell may say that the program is missing; the CLI itself must say nothing, but for
    // attempts refused while a slow interpreter was still looking.
    const std::string after_refusals = stderr_once_connected(result, "");
    EXPECT_EQ(after_refusals.find("Warning:"), std::string::npos) << summary(result);
    EXPECT_EQ(after_refusals.find("Error:"), std::string::npos) << summary(result);
    // Once the interpreter has given up (its message, if any, is its last act) the CLI ends too,
    // without sitting out the rest of its first second.
    const auto given_up = [](const run_result& run) {
        return run.err.lines().empty() ? run.started : run.err.lines().back().arrived;
    };
    EXPECT_TRUE(in_time_in_one_of_three(ended_before_the_first_second_is_over(result, given_up(result)), [&] {
        auto again = box.run(cli, {"a"});
        return ended_before_the_first_second_is_over(again, given_up(again));
    }));
}

// Started by bare name, the CLI has no directory of its own and finds the converter through PATH too.
TEST_F(e2e_test, started_through_path_finds_converter_through_path) {
    if (windows_target()) GTEST_SKIP() << "a POSIX shell's PATH search; Windows finds programs by its own rules";
    auto cli = box.install(fs::path("on-path"));
    cli_run_options options;
    options.scenario = "accept\nstatus found\ncomplete\n";
    options.found_via_path = true;
    auto result = box.run(cli, {"x"}, options);
    EXPECT_TRUE(has_outcome(result, {"found\n", "", 0}));
}

bool any_canary_under(const fs::path& directory) {
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.path().filename() == "CANARY") return true;
    return false;
}

// The directory name is handed to a shell: it must reach it as plain text, never as commands.
// Windows names cannot hold '"' or '|', but '&', '^', '%' and parentheses are the interpreter's own.
TEST_F(e2e_test, directory_with_shell_metacharacters_is_used_verbatim) {
    // (A '%' goes through a variable of its own, which Wine's interpreter expands a second
    // time where Windows' does not; the unit tests cover it on the command line.)
    const fs::path odd_directory = windows_target() ? "a b'c$(x) & mkdir CANARY & ^(d)%;e"
                                                    : "a b'c$(touch CANARY)`touch CANARY`;touch CANARY;\"d\" & e|f";
    std::error_code ignored;
    fs::remove(fs::current_path() / "CANARY", ignored);
    auto cli = box.install(odd_directory);
    cli_run_options options;
    options.scenario = "accept\nstatus fine\ncomplete\n";
    auto result = box.run(cli, {"arg"}, options);
    EXPECT_TRUE(has_outcome(result, {"fine\n", "", 0}));
    EXPECT_FALSE(any_canary_under(box.directory()));
    EXPECT_FALSE(fs::exists(fs::current_path() / "CANARY"));
}

}  // namespace
}  // namespace vek_e2e
