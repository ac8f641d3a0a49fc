// The request: arguments joined byte for byte, framed, in UTF-8.
#include <gtest/gtest.h>

#include <clocale>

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
        {{"x|||y", " spaced  "}, "x|||y||| spaced  "},
    };
    for (const auto& [arguments, joined] : cases) {
        EXPECT_EQ(join_arguments(arguments), joined);
    }
}

TEST(BuildRequest, FramesTheTextInUtf8) {
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(build_request(""), "@VEK@");
    EXPECT_EQ(build_request("a|||b|||c"), "@VEK@a|||b|||c");
    // In the C locale UTF-8 stands for the narrow encoding: bytes pass as they are.
    EXPECT_EQ(build_request("r\xC3\xA9sum\xC3\xA9.txt"), "@VEK@r\xC3\xA9sum\xC3\xA9.txt");
}

}  // namespace
}  // namespace vek
