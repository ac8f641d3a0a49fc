// Tests the escape decoding scenario files use for awkward bytes.
#include "escapes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vek_standin::decode_escapes;
using vek_standin::escape_error;

// Compares decode_escapes with a table of inputs and exact bytes, then checks that malformed
// escapes throw escape_error instead of passing through as text.
TEST(StandinEscapes, DecodesEveryKnownEscape) {
    struct decoding_case {
        std::string text;
        std::string expected;
    };
    // The hex escape takes exactly two digits of either case, so x00tail is a NUL and then "tail".
    // Expected values holding a NUL need an explicit length, or they would end there.
    const decoding_case cases[] = {
        {"plain text", "plain text"},
        {R"(a\\b)", "a\\b"},
        {R"(\n\r\t)", "\n\r\t"},
        {R"(\0)", std::string(1, '\0')},
        {R"(\sboth ends\s)", " both ends "},
        {R"(\x41\x7e\xFF)", "A~\xFF"},
        {R"(\x00tail)", std::string("\0tail", 5)},
        // A decoded backslash must not start a second escape.
        {R"(\\n)", "\\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_escapes(c.text), c.expected) << "input: " << c.text;
    }
}

TEST(StandinEscapes, RejectsMalformedEscapes) {
    // Upper-case N is refused although n is known: escape letters are case-sensitive.
    const char* const malformed[] = {R"(\q)", R"(ab\)", R"(\x4)", R"(\xZ1)", R"(\x)", R"(\ )", R"(\N)"};
    for (const char* text : malformed) {
        EXPECT_THROW(decode_escapes(text), escape_error) << "input: " << text;
    }
}

}  // namespace
