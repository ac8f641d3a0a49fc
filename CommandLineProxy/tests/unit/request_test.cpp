// The request: arguments in UTF-8, joined byte for byte, framed.
#include <gtest/gtest.h>

#include "front_end/request_text.hpp"
#include "protocol/request.hpp"

namespace vek {
namespace {

// Pins the request text byte for byte: three bars go between arguments and nothing is escaped, so
// an argument that itself holds three bars looks like two, and the start marker is put in front
// even of an empty text.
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

TEST(BuildRequest, PutsTheStartMarkerInFront) {
    EXPECT_EQ(build_request(""), "@VEK@");
    EXPECT_EQ(build_request("a|||b|||c"), "@VEK@a|||b|||c");
}

}  // namespace
}  // namespace vek
