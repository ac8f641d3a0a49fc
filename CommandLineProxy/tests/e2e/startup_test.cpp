// Starting the converter: finding it, connection retries, and giving up when it fails.
#include "e2e_fixture.hpp"

#include <algorithm>

namespace vek_e2e {
namespace {

namespace fs = std::filesystem;
const std::string refused = "Warning: Connection refused";

std::string repeated_line(const std::string& line, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += line + "\n";
    return text;
}

// The converter starts listening only after 2.3 s: the attempts at 1 s and 2 s fail, the one at 3 s works.
TEST_F(e2e_test, retries_once_a_second_until_the_converter_listens) {
    auto result = box.run_scenario("pause 2300\naccept\nstatus connected\ncomplete\n", {"a"});
    SCOPED_TRACE(summary(result));
    const auto warnings = result.err.lines().size();
    ASSERT_TRUE(warnings == 2 || warnings == 3);
    EXPECT_TRUE(has_outcome(result, {"connected\n", repeated_line(refused, warnings), 0}));
    EXPECT_EQ(printable(box.recorded_request().value_or("<none>")), printable("@VEK@a"));
    for (size_t i = 1; i < warnings; ++i) {
        auto gap = milliseconds_between(result.err.lines()[i - 1].arrived, result.err.lines()[i].arrived);
        EXPECT_GE(gap, 800) << "between warnings " << i << " and " << i + 1;
        EXPECT_LE(gap, 1600) << "between warnings " << i << " and " << i + 1;
    }
    // The first attempt is due 1 s after start, not at once.
    EXPECT_GE(milliseconds_between(result.started, result.err.lines().front().arrived), 800);
}

struct early_failure_case {
    std::string name;
    friend void PrintTo(const early_failure_case& row, std::ostream* os) { *os << row.name; }
    std::string scenario;
};

class converter_fails_within_first_second : public e2e_table_test<early_failure_case> {};

TEST_P(converter_fails_within_first_second, exits_1_silently_before_any_attempt) {
    auto result = box.run_scenario(GetParam().scenario, {"a"});
    EXPECT_TRUE(has_outcome(result, {"", "", 1}));
    EXPECT_LT(result.duration().count(), 900) << summary(result);
}

INSTANTIATE_TEST_SUITE_P(scenarios, converter_fails_within_first_second,
                         testing::Values(early_failure_case{"at_once", "exit 1\n"},
                                         early_failure_case{"after_300_ms", "pause 300\nexit 7\n"}),
                         row_name{});

TEST_F(e2e_test, converter_failing_while_retrying_stops_the_attempts) {
    auto result = box.run_scenario("pause 2500\nexit 1\n");
    SCOPED_TRACE(summary(result));
    const auto warnings = result.err.lines().size();
    // Attempts at 1 s and 2 s fail; the one due at 3 s must not be made once the converter has died at 2.5 s
    // (one more warning is tolerated if the death is noticed late).
    EXPECT_TRUE(warnings == 2 || warnings == 3);
    EXPECT_TRUE(has_outcome(result, {"", repeated_line(refused, warnings), 1}));
    EXPECT_LT(result.duration().count(), 3800);
}

TEST_F(e2e_test, missing_converter_ends_with_1_quickly) {
    auto cli = box.install({}, /*with_converter=*/false);
    auto result = box.run(cli, {"a"});
    SCOPED_TRACE(summary(result));
    ASSERT_TRUE(result.exit_status.has_value());
    EXPECT_EQ(*result.exit_status, 1);
    EXPECT_LT(result.duration().count(), 900);
    EXPECT_EQ(result.out.bytes(), "");
    // The shell may say that the program is missing; the CLI itself must say nothing.
    for (const auto& line : result.err.lines()) {
        EXPECT_NE(line.text.rfind("Warning:", 0), 0u);
        EXPECT_NE(line.text.rfind("Error:", 0), 0u);
    }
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
