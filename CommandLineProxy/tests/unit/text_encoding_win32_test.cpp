// The ANSI code page and UTF-8 through the code-page API, with Windows-1252 as the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include "protocol/text_encoding.hpp"

namespace vek {
namespace {

class Windows1252 : public testing::Test {
protected:
    void SetUp() override {
        // The tests run with an English Windows locale (under Wine: LANG=C.UTF-8).
        ASSERT_EQ(GetACP(), 1252u) << "these cases assume Windows-1252 as the ANSI code page";
    }
};

TEST_F(Windows1252, ConvertsBothWays) {
    EXPECT_EQ(ansi_to_utf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(utf8_to_ansi("\xC3\xA9"), "\xE9");
    EXPECT_EQ(ansi_to_utf8("plain ASCII"), "plain ASCII");
    EXPECT_EQ(utf8_to_ansi("plain ASCII"), "plain ASCII");
    EXPECT_EQ(ansi_to_utf8(""), "");
    EXPECT_EQ(utf8_to_ansi(""), "");
}

TEST_F(Windows1252, ReplacesWhatHasNoCounterpartAndKeepsTheRest) {
    EXPECT_EQ(utf8_to_ansi("a\xE4\xB8\xAD"
                           "b"),
              "a?b");  // U+4E2D
    EXPECT_EQ(utf8_to_ansi("a\xFF"
                           "b"),
              "a?b");
    const std::string converted = utf8_to_ansi("\xC3\xA9\xE2\x82\xAC");  // é€
    EXPECT_EQ(converted, "\xE9\x80");
}

TEST_F(Windows1252, StopsAtTheFirstNul) {
    EXPECT_EQ(ansi_to_utf8(std::string("\xE9\0\xE9", 3)), "\xC3\xA9");
    EXPECT_EQ(utf8_to_ansi(std::string("ab\0cd", 5)), "ab");
}

}  // namespace
}  // namespace vek
