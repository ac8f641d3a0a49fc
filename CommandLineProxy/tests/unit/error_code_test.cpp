// The error-code grammar: sign, digits, 32-bit range, nothing else.
#include "protocol/error_code.hpp"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(ParseErrorCode, AcceptsSignedDecimalsInRange) {
    // Leading zeros do not count towards the range, so "0002147483647" is valid. The lowest value
    // is written as a subtraction because 2147483648 does not fit a 32-bit int before the minus is
    // applied.
    const std::pair<const char*, std::int32_t> valid[] = {
        {"0", 0},
        {"3", 3},
        {"007", 7},
        {"+3", 3},
        {"-1", -1},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0002147483647", 2147483647},
    };
    for (const auto& [text, value] : valid) {
        EXPECT_EQ(parse_error_code(text), value) << text;
    }
}

TEST(ParseErrorCode, RejectsEverythingElse) {
    // Includes the first value beyond each end of the range, and blanks on either side of a digit.
    const char* invalid[] = {"",      "+",   "-",   " 1",         "1 ",          "1 2",
                             "0x10",  "1.5", "1e3", "2147483648", "-2147483649", "99999999999999999999",
                             "1,000", "++1", "+-1", "abc",        "\t7"};
    for (const char* text : invalid) {
        EXPECT_FALSE(parse_error_code(text).has_value()) << '"' << text << '"';
    }
    // The explicit length keeps the NUL in the view; as a plain C string this would be the valid
    // "1".
    EXPECT_FALSE(parse_error_code(std::string_view("1\0", 2)).has_value());
}

}  // namespace
}  // namespace vek
