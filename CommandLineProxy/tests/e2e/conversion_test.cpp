// The stand-in's own job, driven through the CLI: converting line endings of a text file.
#include "e2e_fixture.hpp"

namespace vek_e2e {
namespace {

struct conversion_case {
    std::string name;
    friend void PrintTo(const conversion_case& row, std::ostream* os) { *os << row.name; }
    std::string input;  // written to in.txt
    std::vector<std::string> arguments;
    expected_outcome expected;
    std::optional<std::string> expected_output_file;  // out.txt
};

class default_conversion : public e2e_table_test<conversion_case> {};

TEST_P(default_conversion, converts_and_reports) {
    const auto& row = GetParam();
    // Written for every row, before the run, even where the command line does not name it:
    // missing_input asks for missing.txt while in.txt is there.
    box.write_file("in.txt", row.input);
    auto result = box.run(box.install(), row.arguments);
    EXPECT_TRUE(has_outcome(result, row.expected));
    auto output = box.read_file("out.txt");
    // The optional keeps "no file" apart from "empty file": a row expecting "" would still require
    // out.txt to exist.
    if (row.expected_output_file) {
        // Has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(output.has_value()) << "out.txt was not written";
        EXPECT_EQ(printable(*output), printable(*row.expected_output_file));
    } else {
        EXPECT_FALSE(output.has_value()) << "out.txt was written: " << printable(output.value_or(""));
    }
}

// CRLF, LF and a lone CR each count as one line end, and LF is the default style. For example
// "a\r\nb\nc" is three lines with two kinds of ending and none after c, so it yields both notices
// on stderr and still ends with 0. Failures to read or write (3 and 4) come after the "Converting"
// line, while usage errors (2) leave stdout empty.
INSTANTIATE_TEST_SUITE_P(
    files, default_conversion,
    testing::Values(conversion_case{"crlf_to_lf",
                                    "one\r\ntwo\r\n",
                                    {"in.txt", "out.txt"},
                                    {"Converting in.txt to out.txt (LF)\nWrote 2 lines to out.txt\n", "", 0},
                                    "one\ntwo\n"},
                    conversion_case{"lone_cr_to_lf",
                                    "x\ry\r",
                                    {"in.txt", "out.txt", "lf"},
                                    {"Converting in.txt to out.txt (LF)\nWrote 2 lines to out.txt\n", "", 0},
                                    "x\ny\n"},
                    conversion_case{"mixed_and_unterminated_to_crlf",
                                    "a\r\nb\nc",
                                    {"in.txt", "out.txt", "crlf"},
                                    {"Converting in.txt to out.txt (CRLF)\nWrote 3 lines to out.txt\n",
                                     "in.txt had mixed line endings; all are now CRLF\n"
                                     "in.txt did not end with a line end; one was added\n",
                                     0},
                                    "a\r\nb\r\nc\r\n"},
                    conversion_case{
                        "missing_input",
                        "unused\n",
                        {"missing.txt", "out.txt"},
                        {"Converting missing.txt to out.txt (LF)\n", "Cannot read input file: missing.txt\n", 3},
                        std::nullopt},
                    conversion_case{"output_not_writable",
                                    "a\n",
                                    {"in.txt", "no_such_dir/out.txt"},
                                    {"Converting in.txt to no_such_dir/out.txt (LF)\n",
                                     "Cannot write output file: no_such_dir/out.txt\n", 4},
                                    std::nullopt},
                    conversion_case{"too_few_arguments",
                                    "unused\n",
                                    {"in.txt"},
                                    {"", "Usage: VEK-Converter-CLI INPUT OUTPUT [lf|crlf]\n", 2},
                                    std::nullopt},
                    conversion_case{"unknown_line_end_style",
                                    "unused\n",
                                    {"in.txt", "out.txt", "cr"},
                                    {"", "Usage: VEK-Converter-CLI INPUT OUTPUT [lf|crlf]\n", 2},
                                    std::nullopt}),
    row_name{});

}  // namespace
}  // namespace vek_e2e
