// UTF-8 checking and repair: every lead byte's ranges, and what one replacement character stands for.
#include "protocol/utf8_repair.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vek {
namespace {

const std::string replacement = "\xEF\xBF\xBD";

std::string encoded(char32_t code_point) {
    std::string text;
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return text;
}

struct RepairCase {
    const char* name;
    friend void PrintTo(const RepairCase& row, std::ostream* os) { *os << row.name; }
    std::string text;
    std::string repaired;
};

class RepairUtf8 : public testing::TestWithParam<RepairCase> {};

TEST_P(RepairUtf8, ReplacesOnlyWhatIsMalformed) {
    const RepairCase& row = GetParam();
    EXPECT_EQ(repair_utf8(row.text), row.repaired);
    // Well-formed text is all well-formed; malformed text stops where the repair starts.
    const std::size_t well_formed = well_formed_utf8_length(row.text);
    EXPECT_EQ(well_formed == row.text.size(), row.repaired == row.text);
    EXPECT_EQ(row.text.substr(0, well_formed), row.repaired.substr(0, well_formed));
}

// Each lead byte's first and last character, in front of ASCII and at the very
// end, and the first byte outside each range of the second byte.
INSTANTIATE_TEST_SUITE_P(
    LeadBytes, RepairUtf8,
    testing::Values(
        RepairCase{"two_bytes", encoded(0x80) + "x" + encoded(0x7FF), encoded(0x80) + "x" + encoded(0x7FF)},
        // E0 takes two continuation bytes like every three-byte lead: Samaritan,
        // Devanagari and Thai lie behind it.
        RepairCase{"e0_first_and_last", encoded(0x800) + "x" + encoded(0xFFF), encoded(0x800) + "x" + encoded(0xFFF)},
        RepairCase{"e0_scripts", encoded(0x800) + encoded(0x915) + encoded(0xE01) + "!",
                   encoded(0x800) + encoded(0x915) + encoded(0xE01) + "!"},
        RepairCase{"e0_overlong", "\xE0\x9F\xBF", replacement + replacement + replacement},
        RepairCase{"e1_to_ec", encoded(0x1000) + "x" + encoded(0xCFFF), encoded(0x1000) + "x" + encoded(0xCFFF)},
        RepairCase{"ed_below_surrogates", encoded(0xD000) + encoded(0xD7FF), encoded(0xD000) + encoded(0xD7FF)},
        RepairCase{"ed_surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        RepairCase{"ee_ef", encoded(0xE000) + encoded(0xFFFD) + "x", encoded(0xE000) + encoded(0xFFFD) + "x"},
        RepairCase{"f0", encoded(0x10000) + "x", encoded(0x10000) + "x"},
        RepairCase{"f0_overlong", "\xF0\x8F\xBF\xBF", replacement + replacement + replacement + replacement},
        RepairCase{"f1_to_f4", encoded(0x40000) + encoded(0x10FFFF), encoded(0x40000) + encoded(0x10FFFF)},
        RepairCase{"f4_beyond_the_last", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        RepairCase{"cut_off_three_byte", "\xE0\xA4x", replacement + "x"},
        RepairCase{"cut_off_at_the_end", "x\xF0\x9F\x98", "x" + replacement},
        RepairCase{"never_a_lead", "\x80\xC0\xC1\xF5\xFF",
                   replacement + replacement + replacement + replacement + replacement}),
    [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

// ASCII is passed over many bytes at a time: a stray byte is found wherever it
// falls in a long ASCII run, and a run of any length is kept.
TEST(AsciiRun, AStrayByteIsFoundAtEveryOffset) {
    for (std::size_t size = 0; size <= 40; ++size) {
        const std::string ascii(size, 'a');
        ASSERT_EQ(repair_utf8(ascii), ascii) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string text = ascii;
            text[at] = '\xFF';
            ASSERT_EQ(repair_utf8(text), ascii.substr(0, at) + replacement + ascii.substr(at + 1))
                << "size " << size << ", stray byte at " << at;
        }
    }
}

// Every character of the three-byte range, not just the rows above.
TEST(Utf8ThreeByteRange, EveryCharacterIsKeptWhole) {
    for (char32_t code_point = 0x800; code_point <= 0xFFFF; ++code_point) {
        if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
        const std::string text = encoded(code_point) + "a";
        ASSERT_EQ(repair_utf8(text), text) << std::hex << static_cast<unsigned long>(code_point);
    }
}

}  // namespace
}  // namespace vek
