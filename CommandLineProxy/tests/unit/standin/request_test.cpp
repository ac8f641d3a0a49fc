// Tests decoding the CLI's request into arguments.
#include "request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vek_standin::decode_request;
using arguments = std::vector<std::string>;

TEST(StandinRequest, DecodesArgumentLists) {
    struct request_case {
        std::string raw;
        arguments expected;
    };
    const request_case cases[] = {
        {"@VEK@", {}},
        {"", {}},
        {"@VEK@a|||b|||c", {"a", "b", "c"}},
        {"@VEK@only", {"only"}},
        {"@VEK@in.txt|||out.txt|||crlf", {"in.txt", "out.txt", "crlf"}},
        // Empty arguments in any position survive.
        {"@VEK@|||", {"", ""}},
        {"@VEK@a||||||b", {"a", "", "b"}},
        {"@VEK@a|||", {"a", ""}},
        // Four bars: the first three separate, the fourth belongs to the next argument.
        {"@VEK@a||||b", {"a", "|b"}},
        {"@VEK@a||b", {"a||b"}},
        // Without the marker the whole text is arguments.
        {"a|||b", {"a", "b"}},
        // Only the leading marker is stripped.
        {"@VEK@@VEK@x", {"@VEK@x"}},
        {"@VE", {"@VE"}},
        {"@VEK@caf\xC3\xA9 \xE2\x82\xAC", {"caf\xC3\xA9 \xE2\x82\xAC"}},
        {std::string("@VEK@a\0b", 8), {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_request(c.raw), c.expected) << "raw: " << c.raw;
    }
}

}  // namespace
