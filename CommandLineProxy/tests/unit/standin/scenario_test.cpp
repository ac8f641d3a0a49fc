// Tests the scenario file parser: directives, argument rules, escapes and error line numbers.
#include "scenario.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vek_standin;

// Checks parse_scenario, which turns a script into a list of steps, each with an action, its
// values, a line number and a repeat count, and which throws scenario_error at a bad line. For
// scripts of one directive this helper reports a wrong number of steps and returns an empty step
// if there are none, so front() is never called on an empty list. The last test checks
// needs_connection, which sorts actions by whether they need a client.
scenario_step only_step(const std::string& text) {
    const auto steps = parse_scenario(text);
    EXPECT_EQ(steps.size(), 1u) << text;
    return steps.empty() ? scenario_step{} : steps.front();
}

TEST(StandinScenario, ParsesEachDirective) {
    struct directive_case {
        std::string line;
        scenario_action action;
        std::uint64_t number;
        std::string error_code;
        std::string text;
    };
    // Values a directive does not use are expected to be 0 or empty. An error code stays text, so
    // "0x10" is kept as written, and "-" stands for an empty code. A '#' opens a comment only
    // where a directive would start; after "raw " it is data. Escapes are decoded before the fill
    // character is counted, so "\s" passes as one character.
    const directive_case cases[] = {
        {"pause 250", scenario_action::pause, 250, "", ""},
        {"accept-timeout 0", scenario_action::set_accept_timeout, 0, "", ""},
        {"listen", scenario_action::listen, 0, "", ""},
        {"keep-listening", scenario_action::keep_listening, 0, "", ""},
        {"accept", scenario_action::accept, 0, "", ""},
        {"status Converting a", scenario_action::send_status, 0, "", "Converting a"},
        {"status", scenario_action::send_status, 0, "", ""},
        {"status ", scenario_action::send_status, 0, "", ""},
        // Only one space separates; the rest is the text, spaces included.
        {"warning  two  spaces ", scenario_action::send_warning, 0, "", " two  spaces "},
        {"error 3 Cannot read", scenario_action::send_error, 0, "3", "Cannot read"},
        {"error 0x10 odd code", scenario_action::send_error, 0, "0x10", "odd code"},
        {"error - no code", scenario_action::send_error, 0, "", "no code"},
        {"error 3", scenario_action::send_error, 0, "3", ""},
        {"error 3 ", scenario_action::send_error, 0, "3", ""},
        {"error 7 a\\sb\\n", scenario_action::send_error, 0, "7", "a b\n"},
        {"complete", scenario_action::send_complete, 0, "", ""},
        {"raw @VEK@@STA", scenario_action::send_raw, 0, "", "@VEK@@STA"},
        {"raw \\x00\\r\\n", scenario_action::send_raw, 0, "", std::string("\0\r\n", 3)},
        {"raw # not a comment", scenario_action::send_raw, 0, "", "# not a comment"},
        {"close", scenario_action::close, 0, "", ""},
        {"reset", scenario_action::reset, 0, "", ""},
        {"exit-status 255", scenario_action::set_exit_status, 255, "", ""},
        {"exit 1", scenario_action::exit_now, 1, "", ""},
        {"crash", scenario_action::crash, 0, "", ""},
        {"say about to exit\\n", scenario_action::say, 0, "", "about to exit\n"},
        {"fill-status 104857600 x", scenario_action::send_fill_status, 104857600, "", "x"},
        {"fill-status 3 \\s", scenario_action::send_fill_status, 3, "", " "},
        {"fill-status 0 \\x00", scenario_action::send_fill_status, 0, "", std::string(1, '\0')},
        {"count-status 100000 line ", scenario_action::send_count_status, 100000, "", "line "},
        {"count-status 2", scenario_action::send_count_status, 2, "", ""},
        {"   status indented", scenario_action::send_status, 0, "", "indented"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto step = only_step(c.line);
        EXPECT_EQ(step.action, c.action);
        EXPECT_EQ(step.number, c.number);
        EXPECT_EQ(step.error_code, c.error_code);
        EXPECT_EQ(step.text, c.text);
        // A directive without "repeat" runs once, so the count starts at 1 and not at 0.
        EXPECT_EQ(step.repeat_count, 1u);
    }
}

TEST(StandinScenario, SkipsBlankAndCommentLinesButKeepsLineNumbers) {
    // Covers what may surround a directive: CRLF and LF line breaks mixed, lines of spaces and
    // tabs, an indented comment, and a last line with no line break.
    const auto steps = parse_scenario(
        "# a comment\r\n"
        "\r\n"
        "   \t \n"
        "  # indented comment\n"
        "status one\r\n"
        "\n"
        "raw x\r\r\n"
        "complete");
    ASSERT_EQ(steps.size(), 3u);
    // Lines count from 1 and skipped ones are included: four come before "status one".
    EXPECT_EQ(steps[0].line_number, 5);
    // Only the CR of the line break is removed; one written as data stays.
    EXPECT_EQ(steps[0].text, "one");
    EXPECT_EQ(steps[1].line_number, 7);
    // The line ends in CR CR LF; the second CR goes with the LF and the first is kept.
    EXPECT_EQ(steps[1].text, "x\r");
    EXPECT_EQ(steps[2].line_number, 8);
    EXPECT_EQ(steps[2].action, scenario_action::send_complete);
}

TEST(StandinScenario, RepeatWrapsOneDirective) {
    auto step = only_step("repeat 100000 status line");
    EXPECT_EQ(step.action, scenario_action::send_status);
    EXPECT_EQ(step.text, "line");
    // Stored as a count on a single step, so a large repeat does not lengthen the list.
    EXPECT_EQ(step.repeat_count, 100000u);

    // Nested repeats multiply into one count, 3 * 4 = 12, while pause keeps its own number, 10.
    step = only_step("repeat 3 repeat 4 pause 10");
    EXPECT_EQ(step.action, scenario_action::pause);
    EXPECT_EQ(step.number, 10u);
    EXPECT_EQ(step.repeat_count, 12u);

    // Zero is a valid count: the step stays in the list with a count of 0.
    EXPECT_EQ(only_step("repeat 0 complete").repeat_count, 0u);
    EXPECT_EQ(only_step("repeat 2 error - x").error_code, "");
}

TEST(StandinScenario, ReportsTheLineAndCauseOfBadInput) {
    struct bad_case {
        std::string line;
        std::string message_part;
    };
    // Numbers are digits only, with no sign, fraction or surrounding space. A directive with
    // nothing after it and one followed by a lone space are told apart: "pause" lacks its number,
    // "pause " has an empty one, and "listen " already counts as having an argument. Limits hold
    // for the product of repeats too: 100000 passes alone, but 100000 * 100000 is too large.
    const bad_case cases[] = {
        {"sleep 10", "unknown directive 'sleep'"},
        {"Status hi", "unknown directive 'Status'"},
        {"pause", "'pause' needs a number of milliseconds"},
        {"pause ", "'' is not a valid number of milliseconds"},
        {"pause 1.5", "'1.5' is not a valid number"},
        {"pause -1", "'-1' is not a valid number"},
        {"pause 10 ", "'10 ' is not a valid number"},
        {"pause  10", "' 10' is not a valid number"},
        {"pause 99999999999", "too large"},
        {"accept-timeout x", "not a valid number of milliseconds"},
        {"exit", "'exit' needs an exit status"},
        {"exit 256", "256 is too large for an exit status"},
        {"exit-status +1", "not a valid exit status"},
        {"complete now", "'complete' takes no argument"},
        {"listen ", "'listen' takes no argument"},
        {"close x", "'close' takes no argument"},
        {"status bad \\q escape", "unknown escape \\q"},
        {"raw tail\\", "lone backslash"},
        {"warning \\xG0", "\\x needs two hex digits"},
        {"error", "'error' needs a code"},
        {"error ", "'error' needs a code"},
        {"error  3 x", "'error' needs a code"},
        {"error 3 \\z", "unknown escape \\z"},
        {"repeat", "'repeat' needs a count and a directive"},
        {"repeat 5", "'repeat' needs a directive after the count"},
        {"repeat x status", "'x' is not a valid repeat count"},
        {"repeat 2 nonsense", "unknown directive 'nonsense'"},
        {"repeat 2  status x", "directive expected"},
        {"repeat 100000 repeat 100000 complete", "too large"},
        {"crash now", "'crash' takes no argument"},
        {"fill-status", "'fill-status' needs a count and a fill character"},
        {"fill-status 10", "exactly one fill character"},
        {"fill-status 10 ab", "exactly one fill character"},
        {"fill-status x a", "'x' is not a valid count"},
        {"fill-status 99999999999 a", "too large for a count"},
        {"count-status", "'count-status' needs a count and a prefix"},
        {"count-status -1 p", "'-1' is not a valid count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            // Puts the bad line fourth, after a comment, a valid step and a blank line, so the
            // number checked below also shows that skipped lines are counted. The valid line after
            // it must not hide the error.
            parse_scenario("# header\nstatus fine\n\n" + c.line + "\ncomplete\n");
            // Reached only if nothing was thrown. ADD_FAILURE records that and lets the remaining
            // cases run, where FAIL would leave the test.
            ADD_FAILURE() << "accepted";
        } catch (const scenario_error& error) {
            EXPECT_EQ(error.line_number, 4);
            // Only part of the message is compared, so the wording around it may change.
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << "message: " << error.what();
        }
    }
}

TEST(StandinScenario, StopsAtTheFirstBadLine) {
    try {
        parse_scenario("status ok\r\nbogus\r\nalso bogus\r\n");
        FAIL() << "accepted";
    } catch (const scenario_error& error) {
        EXPECT_EQ(error.line_number, 2);
    }
}

TEST(StandinScenario, KnowsWhichStepsNeedTheClient) {
    // The order matters: the six steps that need no client come first, then the ten that do,
    // beginning with accept.
    const auto steps = parse_scenario(
        "pause 1\naccept-timeout 5\nlisten\nexit-status 1\nexit 2\ncrash\n"
        "accept\nstatus a\nwarning b\nerror 1 c\ncomplete\nraw d\nclose\nreset\n"
        "fill-status 1 x\ncount-status 1 p\n");
    ASSERT_EQ(steps.size(), 16u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Index 6 is "accept", the first step of the second group. A step added to the script has
        // to go into its own group, and the total above changes with it, as does this 6 if the
        // step needs no client.
        EXPECT_EQ(needs_connection(steps[i].action), i >= 6) << "line " << steps[i].line_number;
    }
}

}  // namespace
