// Output must not depend on how the reply stream is cut into TCP reads.
#include "e2e_fixture.hpp"

namespace vek_e2e {
namespace {

// The stream is 128 bytes: a status frame at 0, a warning at 28, an error at 57 and the completion
// at 104. The offsets and piece sizes below are chosen against this layout, so changing any text
// moves the cuts.
const std::string reply_stream =
    "@VEK@@STATUS@st one@VEK_END@"
    "@VEK@@WARNING@wa\ntwo@VEK_END@"
    "@VEK@@ERROR@42@ERROR_CODE_END@er three@VEK_END@"
    "@VEK@@COMPLETE@@VEK_END@";
// Standard output, standard error and exit status: each text gains a line end, and the code 42 in
// the error frame becomes the exit status.
const expected_outcome unsplit_outcome{"st one\n", "wa\ntwo\ner three\n", 42};

// Offset of `needle` (the n-th occurrence) in the stream, plus `extra`.
size_t at(const std::string& needle, size_t extra, int occurrence = 1) {
    // Adding 1 to npos wraps to 0, so the first search starts at the beginning and later ones just
    // past the previous match. For example, "@VEK_END@" is first found at 19, so an extra of 4
    // gives 23.
    size_t position = std::string::npos;
    for (int i = 0; i < occurrence; ++i) position = reply_stream.find(needle, position + 1);
    return position + extra;
}

struct split_case {
    std::string name;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name rather than its
    // raw bytes.
    friend void PrintTo(const split_case& row, std::ostream* os) { *os << row.name; }
    // Bytes sent before the pause, from 1 to 127, so that neither part is empty.
    size_t offset;
};

class split_reply_stream : public e2e_table_test<split_case> {};

TEST_P(split_reply_stream, gives_the_same_output_as_unsplit) {
    const size_t offset = GetParam().offset;
    ASSERT_GT(offset, 0u);
    ASSERT_LT(offset, reply_stream.size());
    // The pause keeps the two parts from reaching the CLI in one read.
    auto result = box.run_scenario("accept\n" + raw_line(reply_stream.substr(0, offset)) + "pause 150\n" +
                                   raw_line(reply_stream.substr(offset)));
    SCOPED_TRACE("split before byte " + std::to_string(offset) + ": " + printable(reply_stream.substr(0, offset)) +
                 " | " + printable(reply_stream.substr(offset)));
    EXPECT_TRUE(has_outcome(result, unsplit_outcome));
    // A line whose frame is incomplete is not started early and finished after the pause.
    EXPECT_EQ(result.out.reads_ending_inside_a_line(), 0) << summary(result);
    // With the cut at 89, for instance, an error text printed too early would show up as a read
    // ending in "er".
    EXPECT_EQ(result.err.reads_ending_inside_a_line(), 0) << summary(result);
}

INSTANTIATE_TEST_SUITE_P(
    offsets, split_reply_stream,
    testing::Values(
        split_case{"inside_start_marker_after_1", 1}, split_case{"inside_start_marker_after_4", 4},
        split_case{"after_start_marker", 5}, split_case{"inside_status_marker", at("@STATUS@", 4)},
        split_case{"after_status_marker", at("@STATUS@", 8)}, split_case{"inside_status_text", at("st one", 3)},
        split_case{"inside_end_marker_after_1", at("@VEK_END@", 1)},
        split_case{"inside_end_marker_looking_like_start", at("@VEK_END@", 4)},
        split_case{"inside_end_marker_before_last", at("@VEK_END@", 8)},
        split_case{"between_frames", at("@VEK_END@", 9)},
        split_case{"inside_second_start_marker", at("@VEK@@WARNING@", 3)},
        split_case{"inside_warning_marker", at("@WARNING@", 5)}, split_case{"before_embedded_newline", at("\ntwo", 0)},
        split_case{"after_embedded_newline", at("\ntwo", 1)}, split_case{"inside_error_marker", at("@ERROR@", 3)},
        split_case{"inside_code", at("42", 1)}, split_case{"inside_code_end_marker", at("@ERROR_CODE_END@", 6)},
        split_case{"inside_code_end_marker_before_last", at("@ERROR_CODE_END@", 15)},
        split_case{"inside_error_text", at("er three", 2)}, split_case{"inside_completion_marker", at("@COMPLETE@", 5)},
        split_case{"before_last_byte", reply_stream.size() - 1}),
    row_name{});

TEST_F(e2e_test, reply_stream_dripped_in_many_pieces) {
    std::string scenario = "accept\n";
    // The sizes add up to 96, with cuts such as 70, between the digits of 42.
    const size_t piece_sizes[] = {2, 9, 1, 14, 5, 3, 17, 1, 1, 11, 6, 22, 4};
    size_t offset = 0;
    for (size_t size : piece_sizes) {
        if (offset >= reply_stream.size()) break;
        scenario += raw_line(reply_stream.substr(offset, size)) + "pause 60\n";
        offset += size;
    }
    // The last 32 bytes go out in one piece, with no pause after them.
    if (offset < reply_stream.size()) scenario += raw_line(reply_stream.substr(offset));
    auto result = box.run_scenario(scenario);
    EXPECT_TRUE(has_outcome(result, unsplit_outcome));
    EXPECT_EQ(result.out.reads_ending_inside_a_line(), 0) << summary(result);
    EXPECT_EQ(result.err.reads_ending_inside_a_line(), 0) << summary(result);
}

TEST_F(e2e_test, reply_stream_one_byte_at_a_time) {
    std::string scenario = "accept\n";
    // Escaping in raw_line keeps the embedded line feed from ending its directive early. The
    // pauses add up to about 1.3 seconds.
    for (char byte : reply_stream) scenario += raw_line(std::string(1, byte)) + "pause 10\n";
    auto result = box.run_scenario(scenario);
    EXPECT_TRUE(has_outcome(result, unsplit_outcome));
}

}  // namespace
}  // namespace vek_e2e
