// Tests line-ending normalisation and what it reports about the input.
#include "line_endings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vek_standin;

// Drives normalise_line_endings from a table of inputs, each with its target, the resulting text
// and the three facts reported beside it. The line count is that of the output, while the mixed
// flag describes the input alone and does not depend on the target. Parsing and labelling of the
// ending names are checked separately.
struct normalisation_case {
    std::string input;
    line_ending target;
    std::string expected_text;
    std::size_t expected_lines;
    bool expected_mixed;
    bool expected_added_end;
};

TEST(StandinLineEndings, NormalisesAndReports) {
    const auto lf = line_ending::lf;
    const auto crlf = line_ending::crlf;
    // In "a\r\nb\nc" the first two ends differ, so it is mixed, and c has none, so one is added
    // and the count is 3. Empty input stays empty: no line, no added end.
    const normalisation_case cases[] = {
        {"", lf, "", 0, false, false},
        {"a\nb\n", lf, "a\nb\n", 2, false, false},
        {"a\r\nb\r\n", lf, "a\nb\n", 2, false, false},
        {"a\rb\r", lf, "a\nb\n", 2, false, false},
        {"a\nb\n", crlf, "a\r\nb\r\n", 2, false, false},
        {"a\r\nb\r\n", crlf, "a\r\nb\r\n", 2, false, false},
        {"a\r\nb\nc\rd\n", lf, "a\nb\nc\nd\n", 4, true, false},
        {"a\r\nb\n", crlf, "a\r\nb\r\n", 2, true, false},
        {"no end", lf, "no end\n", 1, false, true},
        {"no end", crlf, "no end\r\n", 1, false, true},
        {"a\r\nb\nc", crlf, "a\r\nb\r\nc\r\n", 3, true, true},
        // "\n\r" is two line ends (LF then CR), not one reversed CRLF.
        {"a\n\rb\n", lf, "a\n\nb\n", 3, true, false},
        // Blank lines count as lines.
        {"\n\n\n", lf, "\n\n\n", 3, false, false},
        {"\r\n\r\n", lf, "\n\n", 2, false, false},
        {"x\r", crlf, "x\r\n", 1, false, false},
        {std::string("nul\0inside\n", 11), lf, std::string("nul\0inside\n", 11), 1, false, false},
    };
    for (const auto& c : cases) {
        const auto result = normalise_line_endings(c.input, c.target);
        // PrintToString shows CR, LF and NUL as escapes, so the failing input can be read in the
        // message.
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(result.text, c.expected_text);
        EXPECT_EQ(result.line_count, c.expected_lines);
        EXPECT_EQ(result.had_mixed_line_endings, c.expected_mixed);
        EXPECT_EQ(result.added_final_line_end, c.expected_added_end);
    }
}

TEST(StandinLineEndings, ParsesOnlyTheDocumentedNames) {
    EXPECT_EQ(parse_line_ending_name("lf"), line_ending::lf);
    EXPECT_EQ(parse_line_ending_name("crlf"), line_ending::crlf);
    // The match is exact: no other case, no trailing space or line end, and no default for an
    // empty name.
    for (const char* wrong : {"", "cr", "LF ", "crlf\n", "auto"}) {
        EXPECT_FALSE(parse_line_ending_name(wrong).has_value()) << wrong;
    }
    // Labels are upper case, for use in messages, and are not the names the parser takes.
    EXPECT_EQ(line_ending_label(line_ending::lf), "LF");
    EXPECT_EQ(line_ending_label(line_ending::crlf), "CRLF");
}

}  // namespace
