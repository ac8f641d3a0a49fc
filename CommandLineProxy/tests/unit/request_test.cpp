// The request: arguments in UTF-8, joined byte for byte where they read back as typed, framed.
#include <gtest/gtest.h>

#include "front_end/request_text.hpp"
#include "protocol/request.hpp"

namespace vek {
namespace {

TEST(JoinArguments, JoinsWithTheSeparatorAndKeepsEveryByte) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"a"}, "a"},
        {{"a", "b", "c"}, "a|||b|||c"},
        {{"a", "", "b"}, "a||||||b"},
        {{"", "b"}, "|||b"},
        {{"", ""}, "|||"},
        {{"x|y", " spaced  "}, "x|y||| spaced  "},
    };
    for (const auto& [arguments, joined] : cases) {
        EXPECT_EQ(join_arguments(arguments), joined);
    }
}

std::string holds_separator(int argument) {
    return "argument " + std::to_string(argument) +
           " holds the separator |||, where the converter would split it into two arguments; nothing was started or "
           "sent";
}
std::string begins_with_bar(int argument) {
    return "argument " + std::to_string(argument) +
           " begins with |, which runs into the separator ||| before it, so the converter could read the arguments "
           "otherwise; nothing was started or sent";
}
std::string ends_with_bar(int argument) {
    return "argument " + std::to_string(argument) +
           " ends with |, which runs into the separator ||| after it, so the converter could read the arguments "
           "otherwise; nothing was started or sent";
}

// The separator has no escape, and nothing says how the converter splits a longer run of '|':
// only runs of whole separators, and runs inside one argument that touch none, read back as typed.
TEST(MisreadableArgument, NamesTheFirstArgumentThatCouldBeReadOtherwise) {
    const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},
        {{"a", "b", "c"}, std::nullopt},
        {{"a", "", "b"}, std::nullopt},
        {{"", ""}, std::nullopt},
        {{"|"}, std::nullopt},
        {{"||"}, std::nullopt},
        {{"a|b", "c||d"}, std::nullopt},
        // Nothing stands before the first argument or after the last.
        {{"|a", "b|"}, std::nullopt},
        {{"||a", "x", "b||"}, std::nullopt},
        {{"x|||y", "z"}, holds_separator(1)},
        {{"in.txt", "out.txt|||"}, holds_separator(2)},
        {{"|||x"}, holds_separator(1)},
        {{"|||"}, holds_separator(1)},
        {{"a", "|||"}, holds_separator(2)},
        {{"a|||b|||c"}, holds_separator(1)},
        // "a|" and "b" give a||||b, as "a" and "|b" do.
        {{"a|", "b"}, ends_with_bar(1)},
        {{"a", "|b"}, begins_with_bar(2)},
        {{"|", ""}, ends_with_bar(1)},
        {{"", "|"}, begins_with_bar(2)},
        {{"a", "||", "b"}, begins_with_bar(2)},
        {{"a", "", "b|", "c"}, ends_with_bar(3)},
        // The first problem counts, in the order typed.
        {{"ok", "x|", "|||"}, ends_with_bar(2)},
        {{"ok", "|x|||"}, holds_separator(2)},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(misreadable_argument(arguments), expected) << testing::PrintToString(arguments);
    }
}

TEST(BuildRequest, PutsTheStartMarkerInFront) {
    EXPECT_EQ(build_request(""), "@VEK@");
    EXPECT_EQ(build_request("a|||b|||c"), "@VEK@a|||b|||c");
}

}  // namespace
}  // namespace vek
