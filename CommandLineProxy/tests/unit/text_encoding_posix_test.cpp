// Narrow text and UTF-8: the locale's codeset, replacement instead of failure, whole results.
#include "protocol/text_encoding.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "built_locale.hpp"
#include "front_end/command_line.hpp"

namespace vek {
namespace {

const std::string e_acute_utf8 = "\xC3\xA9";
const std::string cjk_utf8 = "\xE4\xB8\xAD";  // U+4E2D
const std::string replacement_utf8 = "\xEF\xBF\xBD";

class TextEncoding : public testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(TextEncoding, PlainAsciiLocaleLetsUtf8StandInForIt) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(ansi_to_utf8("plain"), "plain");
    EXPECT_EQ(ansi_to_utf8(e_acute_utf8 + cjk_utf8), e_acute_utf8 + cjk_utf8);
    EXPECT_EQ(utf8_to_ansi(e_acute_utf8 + cjk_utf8), e_acute_utf8 + cjk_utf8);
}

TEST_F(TextEncoding, Utf8LocaleReplacesOnlyWhatIsMalformed) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a" + e_acute_utf8 + cjk_utf8 + "\xF0\x9F\x98\x80", "a" + e_acute_utf8 + cjk_utf8 + "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + replacement_utf8 + "b"},
        {"\xC3", replacement_utf8},  // cut off at the end
        {"\xE4\xB8"
         "x",
         replacement_utf8 + "x"},                                                  // cut off inside
        {"\xC0\xAF", replacement_utf8 + replacement_utf8},                         // overlong
        {"\xED\xA0\x80", replacement_utf8 + replacement_utf8 + replacement_utf8},  // surrogate
        {"\xF4\x90\x80\x80", replacement_utf8 + replacement_utf8 + replacement_utf8 + replacement_utf8},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(utf8_to_ansi(input), expected);
        EXPECT_EQ(ansi_to_utf8(input), expected);
    }
}

// Locales that are not installed by default (see built_locale.hpp), found through LOCPATH.
class BuiltLocale : public TextEncoding {
protected:
    void use(const char* locale) {
        setenv("LOCPATH", vek_test::built_locale_directory(locale).c_str(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr)
            << "localedef could not build " << locale << " (is the locales package installed?)";
    }
    void TearDown() override {
        TextEncoding::TearDown();
        unsetenv("LOCPATH");
    }
};

class Latin1Locale : public BuiltLocale {
protected:
    void SetUp() override { use("fr_FR.ISO-8859-1"); }
};

TEST_F(Latin1Locale, ConvertsBothWaysAndReplacesWhatHasNoCounterpart) {
    EXPECT_EQ(ansi_to_utf8("\xE9"), e_acute_utf8);
    EXPECT_EQ(utf8_to_ansi(e_acute_utf8), "\xE9");
    EXPECT_EQ(ansi_to_utf8("caf\xE9 \xFF"), "caf" + e_acute_utf8 + " \xC3\xBF");
    EXPECT_EQ(utf8_to_ansi("a" + cjk_utf8 + "b"), "a?b");
    EXPECT_EQ(utf8_to_ansi("a\xFF"
                           "b"),
              "a?b");
    EXPECT_EQ(utf8_to_ansi(std::string("\xC3\xA9\0\xC3\xA9", 5)), "\xE9");
    EXPECT_EQ(utf8_to_ansi(""), "");
    const std::string long_text(100000, 'x');
    EXPECT_EQ(utf8_to_ansi(long_text + e_acute_utf8), long_text + "\xE9");
    // Twice as long in UTF-8 as in the narrow text: the output grows on the way.
    std::string accents;
    for (int i = 0; i < 1000; ++i) accents += e_acute_utf8;
    EXPECT_EQ(ansi_to_utf8(std::string(1000, '\xE9')), accents);
}

// A double-byte codeset, in which a byte can be undefined or a character cut off at the end.
class Big5Locale : public BuiltLocale {
protected:
    void SetUp() override { use("zh_TW.BIG5"); }
};

TEST_F(Big5Locale, ReplacesEveryUndefinedByteThoughTheReplacementsOutgrowTheText) {
    const std::string big5_one = "\xA4\x40";  // U+4E00
    const std::string utf8_one = "\xE4\xB8\x80";
    std::string replacements;
    for (int i = 0; i < 1000; ++i) replacements += replacement_utf8;
    EXPECT_EQ(ansi_to_utf8(std::string(1000, '\xFF')), replacements);
    EXPECT_EQ(ansi_to_utf8(big5_one + "\xFF" + big5_one), utf8_one + replacement_utf8 + utf8_one);
    EXPECT_EQ(ansi_to_utf8("x\xA4"), "x" + replacement_utf8);  // cut off at the end
    // Undefined bytes are skipped one at a time, not as the UTF-8 character they would make:
    // Big5 defines neither F0 90 nor 90 80, and reads a lone 80 as U+0080.
    EXPECT_EQ(ansi_to_utf8("\xF0\x90\x80\x80"), replacement_utf8 + replacement_utf8 + "\xC2\x80\xC2\x80");
}

// What must reach the converter as typed is converted exactly or not at all: a replacement
// character would name another file.
struct ExactCase {
    const char* locale;  // built where it is not "C" or "C.UTF-8"
    std::string narrow;
    std::optional<std::string> utf8;  // none: not text in the locale's encoding
};

class ExactConversion : public BuiltLocale {};

TEST_F(ExactConversion, ConvertsTextAndRejectsWhatIsNotText) {
    const ExactCase cases[] = {
        {"C", "", ""},
        {"C", "r" + e_acute_utf8 + "sum" + e_acute_utf8 + cjk_utf8,
         "r" + e_acute_utf8 + "sum" + e_acute_utf8 + cjk_utf8},
        {"C", "caf\xE9.txt", std::nullopt},
        {"C", "\xC0\xAF", std::nullopt},          // overlong '/'
        {"C", "\xED\xA0\x80", std::nullopt},      // a surrogate
        {"C", "\xF4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
        {"C", "x\xC3", std::nullopt},             // cut off at the end
        {"C.UTF-8", "caf" + e_acute_utf8, "caf" + e_acute_utf8},
        {"C.UTF-8", "caf\xE9.txt", std::nullopt},
        {"C.UTF-8", "\xE0\x80\xAF", std::nullopt},  // overlong '/'
        {"fr_FR.ISO-8859-1", "caf\xE9 \xFF", "caf" + e_acute_utf8 + " \xC3\xBF"},
        {"zh_TW.BIG5", "\xA4\x40", "\xE4\xB8\x80"},  // U+4E00
        {"zh_TW.BIG5", "a\xFF", std::nullopt},       // undefined in Big5
        {"zh_TW.BIG5", "x\xA4", std::nullopt},       // cut off at the end
    };
    for (const auto& row : cases) {
        const std::string locale = row.locale;
        if (locale == "C" || locale == "C.UTF-8") {
            ASSERT_NE(std::setlocale(LC_ALL, row.locale), nullptr);
        } else {
            use(row.locale);
        }
        const ExactUtf8 converted = narrow_to_utf8_exactly(row.narrow);
        const auto expected_failure = row.utf8 ? ExactUtf8::Failure::none : ExactUtf8::Failure::not_text;
        EXPECT_EQ(converted.failure, expected_failure) << locale << ": " << testing::PrintToString(row.narrow);
        EXPECT_EQ(converted.utf8, row.utf8.value_or("")) << locale << ": " << testing::PrintToString(row.narrow);
    }
}

TEST_F(TextEncoding, ArgumentsPassUnchangedWhereUtf8StandsIn) {
    std::setlocale(LC_ALL, "C");
    char program[] = "/opt/vek/VEK-Converter-CLI";
    char plain[] = "in.txt";
    char empty[] = "";
    // In the C locale UTF-8 stands for the narrow encoding: bytes pass as they are.
    char accented[] = "r\xC3\xA9sum\xC3\xA9.txt";
    char* argv[] = {program, plain, empty, accented, nullptr};
    const CommandLine command_line = read_command_line(4, argv);
    EXPECT_EQ(command_line.program_path, "/opt/vek/VEK-Converter-CLI");
    EXPECT_EQ(command_line.arguments, (std::vector<std::string>{"in.txt", "", "r\xC3\xA9sum\xC3\xA9.txt"}));
    EXPECT_EQ(read_command_line(0, argv + 4).program_path, "");
}

// The line names the argument as typed, counted from 1, and the encoding it was read in.
TEST_F(TextEncoding, AnArgumentThatIsNotTextStopsTheRun) {
    std::setlocale(LC_ALL, "C");
    char program[] = "VEK-Converter-CLI";
    char plain[] = "in.txt";
    char latin1[] = "caf\xE9.txt";
    char* argv[] = {program, plain, latin1, plain, nullptr};
    EXPECT_EQ(read_command_line(4, argv).failure,
              "argument 2 is not text in the locale's encoding (UTF-8), so it cannot be sent as typed; nothing was "
              "started or sent");
}

TEST_F(Latin1Locale, ArgumentsReachTheRequestInUtf8) {
    char program[] = "VEK-Converter-CLI";
    char argument[] = "caf\xE9.txt";
    char* argv[] = {program, argument, nullptr};
    EXPECT_EQ(read_command_line(2, argv).arguments, std::vector<std::string>{"caf" + e_acute_utf8 + ".txt"});
}

}  // namespace
}  // namespace vek
