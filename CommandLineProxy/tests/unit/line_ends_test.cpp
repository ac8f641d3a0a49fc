// Windows line ends: a lone LF gains its CR, a CR LF of the text stays one.
#include "base/line_ends.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vek {
namespace {

TEST(AppendWithCrlf, MakesEveryLineEndOneCrlf) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"two\nlines", "two\r\nlines"},
        {"two\r\nlines", "two\r\nlines"},
        {"\n\n", "\r\n\r\n"},
        // A line end first, while the line is still empty: nothing before it can be its CR.
        {"\nfirst", "\r\nfirst"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"a\r\rb\n", "a\r\rb\r\n"},
        {"a\r\r\nb", "a\r\r\nb"},
        {"end\r", "end\r"},
        {"\xE4\xB8\x80\n\xA4\x40\r\n", "\xE4\xB8\x80\r\n\xA4\x40\r\n"},
    };
    for (const auto& [text, expected] : cases) {
        std::string line;
        append_with_crlf(line, text);
        EXPECT_EQ(line, expected) << "for \"" << text << '"';
    }
}

TEST(AppendWithCrlf, SeesACrlfAcrossTwoPieces) {
    std::string line = "Error: cut\r";
    append_with_crlf(line, "\nhere\n");
    EXPECT_EQ(line, "Error: cut\r\nhere\r\n");
    line = "Error: no CR";
    append_with_crlf(line, "\nhere");
    EXPECT_EQ(line, "Error: no CR\r\nhere");
}

}  // namespace
}  // namespace vek
