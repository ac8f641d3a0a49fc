// What request the converter receives: the arguments as typed, or, where it could not read them
// so, none at all.
#include "built_locale.hpp"
#include "e2e_fixture.hpp"

#include <chrono>
#include <utility>

namespace vek_e2e {
namespace {

struct request_case {
    std::string name;
    friend void PrintTo(const request_case& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> arguments;
    std::string expected_request;
    // Bytes in a narrow encoding reach only a POSIX program: Windows hands a program its command
    // line as UTF-16, already decoded.
    bool posix_only = false;
    std::string locale;  // LC_ALL, built for the run; "" keeps the sandbox's
};

class request_forwarding : public e2e_table_test<request_case> {};

TEST_P(request_forwarding, sends_arguments_joined) {
    const auto& row = GetParam();
    if (row.posix_only && windows_target()) GTEST_SKIP() << "no such command line on Windows";
    cli_run_options options;
    options.scenario = "accept\ncomplete\n";
    if (!row.locale.empty()) {
        const auto locales = vek_test::built_locale_directory(row.locale);
        ASSERT_FALSE(locales.empty()) << "localedef could not build " << row.locale;
        options.environment = {{"LC_ALL", row.locale}, {"LOCPATH", locales.string()}};
    }
    auto result = box.run(box.install(), row.arguments, options);
    EXPECT_TRUE(has_outcome(result, {"", "", 0}));
    auto recorded = box.recorded_request();
    ASSERT_TRUE(recorded.has_value()) << "the stand-in recorded no request\n" << summary(result);
    EXPECT_EQ(printable(*recorded), printable(row.expected_request));
}

INSTANTIATE_TEST_SUITE_P(
    arguments, request_forwarding,
    testing::Values(
        request_case{"none", {}, "@VEK@"}, request_case{"three", {"a", "b", "c"}, "@VEK@a|||b|||c"},
        request_case{"empty_one_in_the_middle", {"a", "", "b"}, "@VEK@a||||||b"},
        // A '|' that touches no separator, and one at either end of the request, is plain text.
        request_case{"bars_away_from_the_separators", {"|a|b||c", "x", "d||"}, "@VEK@|a|b||c|||x|||d||"},
        request_case{"blanks_inside_arguments", {"two words", " lead", "trail "}, "@VEK@two words||| lead|||trail "},
        request_case{"option_like_arguments", {"-cli", "--help", "-"}, "@VEK@-cli|||--help|||-"},
        request_case{"non_ascii_utf8_unchanged", {"caf\xc3\xa9", "\xe2\x9c\x93"}, "@VEK@caf\xc3\xa9|||\xe2\x9c\x93"},
        // Text in another codeset arrives as the same characters in UTF-8.
        request_case{"latin1_locale_converted_to_utf8",
                     {"caf\xe9.txt", "\xe0"},
                     "@VEK@caf\xc3\xa9.txt|||\xc3\xa0",
                     true,
                     "fr_FR.ISO-8859-1"}),
    row_name{});

struct refused_case {
    std::string name;
    friend void PrintTo(const refused_case& row, std::ostream* os) { *os << row.name; }
    // Which build the row is for: "posix", "windows" or "" for both.
    std::string platform;
    std::vector<std::string> arguments;
    std::string error;  // the line after "Error: "
    std::vector<std::pair<std::string, std::string>> environment;
    // Started by the Windows command interpreter, which can make what no POSIX parent can hand a
    // Windows program: half of a surrogate pair (a substring of a variable, in UTF-16 units).
    bool through_windows_interpreter = false;
};

class refused_arguments : public e2e_table_test<refused_case> {};

// The separator has no escape and a lone replacement character names another file: a request
// that the converter could read as other arguments than those typed would act on files nobody
// named, and report success. Such a run ends before it starts or sends anything.
TEST_P(refused_arguments, stop_the_run_before_anything_starts) {
    const auto& row = GetParam();
    if (!row.platform.empty() && row.platform != (windows_target() ? "windows" : "posix")) {
        GTEST_SKIP() << "a case for the other build";
    }
    cli_run_options options;
    // Still waiting for its client long after the check below, should it have been started.
    options.scenario = "accept-timeout 60000\naccept\ncomplete\n";
    options.environment = row.environment;
    options.through_windows_interpreter = row.through_windows_interpreter;
    const auto result = box.run(box.install(), row.arguments, options);
    const std::string error = "Error: " + row.error + "\n";
    if (row.through_windows_interpreter) {
        EXPECT_EQ(printable(result.out.bytes()), printable(console_text("exit code 1\n"))) << summary(result);
    } else {
        EXPECT_TRUE(has_outcome(result, {"", error, 1}));
    }
    // Not even a refused attempt to connect comes before it.
    EXPECT_EQ(printable(result.err.bytes()), printable(console_text(error)));
    EXPECT_FALSE(box.recorded_request()) << "the converter received " << printable(*box.recorded_request());
    EXPECT_TRUE(end_all_descendants(std::chrono::seconds(10)).empty()) << "the converter was started";
}

std::string holds_separator(int argument) {
    return "argument " + std::to_string(argument) +
           " holds the separator |||, where the converter would split it into two arguments; nothing was started or "
           "sent";
}
std::string runs_into_separator(int argument, const std::string& how) {
    return "argument " + std::to_string(argument) + " " + how +
           ", so the converter could read the arguments otherwise; nothing was started or sent";
}
std::string not_text(int argument, const std::string& encoding) {
    return "argument " + std::to_string(argument) + " is not text in the locale's encoding (" + encoding +
           "), so it cannot be sent as typed; nothing was started or sent";
}

const std::string begins_with_bar = "begins with |, which runs into the separator ||| before it";
const std::string ends_with_bar = "ends with |, which runs into the separator ||| after it";

INSTANTIATE_TEST_SUITE_P(
    rows, refused_arguments,
    testing::Values(
        refused_case{"separator_inside_an_argument", "", {"in.txt|||out2.txt"}, holds_separator(1)},
        refused_case{"separator_at_the_end_of_an_argument", "", {"in.txt", "out.txt|||"}, holds_separator(2)},
        refused_case{"separator_alone", "", {"in.txt", "|||", "out.txt"}, holds_separator(2)},
        // "in.txt|" and "out.txt" give in.txt||||out.txt, as "in.txt" and "|out.txt" do.
        refused_case{"bar_before_a_separator", "", {"in.txt|", "out.txt"}, runs_into_separator(1, ends_with_bar)},
        refused_case{"bar_after_a_separator", "", {"in.txt", "|out.txt"}, runs_into_separator(2, begins_with_bar)},
        // UTF-8 stands in for the C locale, strictly.
        refused_case{"latin1_bytes_in_the_c_locale", "posix", {"in.txt", "caf\xE9.txt"}, not_text(2, "UTF-8")},
        refused_case{"surrogate_in_a_utf8_locale",
                     "posix",
                     {"\xED\xA0\x80.txt", "out.txt"},
                     not_text(1, "UTF-8"),
                     {{"LC_ALL", "C.UTF-8"}}},
        refused_case{"lone_surrogate_on_windows",
                     "windows",
                     {"in.txt", "caf%VEK_PAIR:~0,1%.txt"},
                     "argument 2 is not UTF-16 text (it holds a lone surrogate), so it cannot be sent as typed; "
                     "nothing was started or sent",
                     {{"VEK_PAIR", "\xF0\x9F\x98\x80"}},
                     true}),
    row_name{});

}  // namespace
}  // namespace vek_e2e
