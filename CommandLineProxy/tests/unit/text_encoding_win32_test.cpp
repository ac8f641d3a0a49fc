// The ANSI code page and UTF-8 through the code-page API, with Windows-1252 as the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/text_encoding.hpp"
#include "protocol/wide_text.hpp"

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

// Redirected output shows what Windows makes of a character the code page
// lacks; that is why kinds are read before the conversion.
TEST_F(Windows1252, GivesLookAlikesWhereWindowsKnowsThem) {
    EXPECT_EQ(utf8_to_ansi("\xC4\x81"), "a");  // U+0101
    EXPECT_EQ(utf8_to_ansi("\xEF\xBC\xA0\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5"
                           "\xEF\xBC\xB4\xEF\xBC\xA5\xEF\xBC\xA0"),
              "@COMPLETE@");
}

TEST(WideText, ConvertsBothWaysWithoutLimitOrLoss) {
    const std::string utf8 = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";  // a é 日 U+1F600
    const std::wstring wide = L"a\u00E9\u65E5\U0001F600";
    EXPECT_EQ(utf8_to_wide(utf8), wide);
    EXPECT_EQ(wide_to_utf8(wide), utf8);
    EXPECT_EQ(utf8_to_wide(""), L"");
    EXPECT_EQ(wide_to_utf8(L""), "");
    EXPECT_EQ(utf8_to_wide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    EXPECT_EQ(utf8_to_wide("a\xFF"), L"a\uFFFD");
    const std::string long_text(100000, 'x');
    EXPECT_EQ(wide_to_utf8(utf8_to_wide(long_text + utf8)), long_text + utf8);
}

// What must reach the converter as typed is converted exactly or not at all: a replacement
// character would name another file.
TEST(WideText, ConvertsExactlyOrNotAtAll) {
    EXPECT_EQ(wide_to_utf8_exactly(L"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(wide_to_utf8_exactly(L""), "");
    const std::wstring high(1, static_cast<wchar_t>(0xD83D));
    const std::wstring low(1, static_cast<wchar_t>(0xDE00));
    for (const std::wstring& lone : {L"caf" + high + L".txt", low, L"x" + high, low + high}) {
        EXPECT_EQ(wide_to_utf8_exactly(lone), std::nullopt) << testing::PrintToString(lone);
    }
}

TEST_F(Windows1252, ConvertsArgumentsExactly) {
    EXPECT_EQ(narrow_to_utf8_exactly("caf\xE9").utf8, "caf\xC3\xA9");
    EXPECT_EQ(narrow_to_utf8_exactly("caf\xE9").failure, ExactUtf8::Failure::none);
    EXPECT_EQ(narrow_to_utf8_exactly("").failure, ExactUtf8::Failure::none);
}

TEST_F(Windows1252, StopsAtTheFirstNul) {
    EXPECT_EQ(ansi_to_utf8(std::string("\xE9\0\xE9", 3)), "\xC3\xA9");
    EXPECT_EQ(utf8_to_ansi(std::string("ab\0cd", 5)), "ab");
}

}  // namespace
}  // namespace vek
