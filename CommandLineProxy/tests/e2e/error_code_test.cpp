// Error replies: which code the CLI ends with, how codes override each other, invalid codes.
#include "e2e_fixture.hpp"

namespace vek_e2e {
namespace {

// Plays a converter that sends error replies and checks the CLI's exit code and stderr. The
// error_codes rows send one or more replies and expect the code left by the last one that carries
// a code; the invalid_error_codes rows each send one malformed code and expect a fixed message and
// status 1. Both tables finish with `complete`, so the status comes from the replies and not from
// a lost connection. The last test covers what the tables cannot see on Windows, the full 32-bit
// code.
struct code_case {
    std::string name;
    friend void PrintTo(const code_case& row, std::ostream* os) { *os << row.name; }
    std::string replies;  // scenario lines after `accept`, before the final `complete`
    std::string expected_stderr;
    std::int32_t expected_exit_code;  // what the parent sees of it depends on the platform
};

class error_codes : public e2e_table_test<code_case> {};

TEST_P(error_codes, end_with_the_last_code) {
    const auto& row = GetParam();
    auto result = box.run_scenario("accept\n" + row.replies + "complete\n");
    EXPECT_TRUE(has_outcome(result, {"", row.expected_stderr, row.expected_exit_code}));
}

// An error frame lacking the marker that ends its code. The rows using it expect an empty line on
// stderr and an unchanged code: 0 when it stands alone, 3 after `error 3 a`. Neither the 5 nor the
// text is used.
const std::string no_code_end = raw_line("@VEK@@ERROR@5 no code end@VEK_END@");

// An invalid code counts as 1 and takes part in the overriding like any other: 1.5 then 0 ends
// with 0, while 9 then 0x10 ends with 1. Its message comes before the reply's own text. INT_MIN is
// written as a subtraction because 2147483648, to which the minus would be applied, does not fit
// in a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    sequences, error_codes,
    testing::Values(
        code_case{"single", "error 3 failed\n", "failed\n", 3},
        code_case{"zero_resets", "error 5 first\nerror 0 cleared\n", "first\ncleared\n", 0},
        code_case{"last_wins", "error 5 a\nerror 7 b\n", "a\nb\n", 7}, code_case{"empty_text", "error 3\n", "\n", 3},
        code_case{"without_code_end_marker", no_code_end, "\n", 0},
        code_case{"without_code_end_marker_keeps_code", "error 3 a\n" + no_code_end, "a\n\n", 3},
        code_case{"leading_zeros", "error 007 x\n", "x\n", 7}, code_case{"plus_sign", "error +3 x\n", "x\n", 3},
        code_case{"minus_one", "error -1 x\n", "x\n", -1}, code_case{"low_byte_zero", "error 256 x\n", "x\n", 256},
        code_case{"above_255", "error 257 x\n", "x\n", 257}, code_case{"above_256", "error 258 x\n", "x\n", 258},
        code_case{"int_max", "error 2147483647 x\n", "x\n", 2147483647},
        code_case{"int_min", "error -2147483648 x\n", "x\n", -2147483647 - 1},
        code_case{"invalid_then_zero", "error 1.5 bad\nerror 0 fine\n", "Error: Error code is not valid\nbad\nfine\n",
                  0},
        code_case{"valid_then_invalid", "error 9 a\nerror 0x10 b\n", "a\nError: Error code is not valid\nb\n", 1}),
    row_name{});

struct invalid_code_case {
    std::string name;
    friend void PrintTo(const invalid_code_case& row, std::ostream* os) { *os << row.name; }
    std::string code;
};

class invalid_error_codes : public e2e_table_test<invalid_code_case> {};

TEST_P(invalid_error_codes, are_reported_and_end_with_1) {
    // The frame is spelled out because an `error CODE TEXT` scenario line separates its parts with
    // a blank, so an empty code, " 1" or "1 " would be ambiguous there.
    auto result = box.run_scenario(
        "accept\n" + raw_line("@VEK@@ERROR@" + GetParam().code + "@ERROR_CODE_END@oops@VEK_END@") + "complete\n");
    EXPECT_TRUE(has_outcome(result, {"", "Error: Error code is not valid\noops\n", 1}));
}

// The two limit rows lie one step outside the range that int_max and int_min in error_codes show
// to be accepted. Likewise a single sign is valid before digits, as in +3, but not alone or
// doubled.
INSTANTIATE_TEST_SUITE_P(codes, invalid_error_codes,
                         testing::Values(invalid_code_case{"empty", ""}, invalid_code_case{"minus_alone", "-"},
                                         invalid_code_case{"plus_alone", "+"}, invalid_code_case{"leading_blank", " 1"},
                                         invalid_code_case{"trailing_blank", "1 "},
                                         invalid_code_case{"leading_tab", "\t1"}, invalid_code_case{"hex", "0x10"},
                                         invalid_code_case{"decimal_point", "1.5"},
                                         invalid_code_case{"exponent", "1e3"}, invalid_code_case{"letters", "abc"},
                                         invalid_code_case{"double_sign", "--1"},
                                         invalid_code_case{"mixed_signs", "+-1"},
                                         invalid_code_case{"just_above_int_max", "2147483648"},
                                         invalid_code_case{"just_below_int_min", "-2147483649"},
                                         invalid_code_case{"far_too_large", "99999999999999999999"},
                                         invalid_code_case{"non_ascii_digit", "\xd9\xa1"}),
                         row_name{});

// Windows hands the whole 32-bit exit code to a Windows parent, which a POSIX
// parent of Wine cannot see; the command interpreter shows it.
TEST_F(e2e_test, windows_parent_sees_the_whole_exit_code) {
    if (!windows_target()) GTEST_SKIP() << "a POSIX parent sees 8 bits, checked by error_codes";
    box.install();
    // Cut to their low byte these codes would read 0, 255, 255 and 0, so none of them could pass
    // if only 8 bits arrived.
    for (const std::string code : {"256", "-1", "2147483647", "-2147483648"}) {
        cli_run_options options;
        options.scenario = "accept\nerror " + code + " x\ncomplete\n";
        options.through_windows_interpreter = true;
        const auto result = box.run(box.directory() / "VEK-Converter-CLI.exe", {}, options);
        // The interpreter's line is the whole expected stdout, as the scenario has no status
        // reply.
        EXPECT_EQ(printable(result.out.bytes()), printable(console_text("exit code " + code + "\n")))
            << summary(result);
        EXPECT_EQ(printable(stderr_once_connected(result, console_text("x\n"))), printable(console_text("x\n")));
    }
}

}  // namespace
}  // namespace vek_e2e
