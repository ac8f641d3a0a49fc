// How replies are routed to stdout/stderr.
#include "e2e_fixture.hpp"

namespace vek_e2e {
namespace {

struct routing_case {
    std::string name;
    friend void PrintTo(const routing_case& row, std::ostream* os) { *os << row.name; }
    std::string replies;  // scenario lines after `accept`
    expected_outcome expected;
};

class reply_routing : public e2e_table_test<routing_case> {};

TEST_P(reply_routing, prints_each_reply_where_it_belongs) {
    const auto& row = GetParam();
    auto result = box.run_scenario("accept\n" + row.replies);
    EXPECT_TRUE(has_outcome(result, row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    kinds, reply_routing,
    testing::Values(
        routing_case{"status_goes_to_stdout", "status hello\ncomplete\n", {"hello\n", "", 0}},
        routing_case{"warning_goes_to_stderr", "warning careful\ncomplete\n", {"", "careful\n", 0}},
        routing_case{"error_goes_to_stderr", "error 3 broken\ncomplete\n", {"", "broken\n", 3}},
        routing_case{"kinds_interleaved_keep_their_order",
                     "status one\nwarning two\nstatus three\nwarning four\ncomplete\n",
                     {"one\nthree\n", "two\nfour\n", 0}},
        routing_case{"embedded_newlines_unchanged",
                     "status line one\\nline two\nwarning w1\\r\\nw2\nerror 4 e1\\ne2\ncomplete\n",
                     {"line one\nline two\n", "w1\r\nw2\ne1\ne2\n", 4}},
        routing_case{"blanks_not_trimmed", "status \\s\\sx\\s\nwarning \\tw\\s\ncomplete\n", {"  x \n", "\tw \n", 0}},
        routing_case{"empty_texts_give_empty_lines",
                     raw_line("@VEK@@STATUS@@VEK_END@@VEK@@WARNING@@VEK_END@") + "complete\n",
                     {"\n", "\n", 0}},
        routing_case{"text_before_kind_marker_dropped",
                     raw_line("@VEK@junk@STATUS@ok@VEK_END@@VEK@x y@WARNING@w@VEK_END@") + "complete\n",
                     {"ok\n", "w\n", 0}},
        routing_case{"warning_wins_over_status_in_one_body",
                     raw_line("@VEK@@STATUS@s@WARNING@w@VEK_END@") + "complete\n",
                     {"", "w\n", 0}},
        routing_case{"error_wins_over_warning_in_one_body",
                     raw_line("@VEK@@WARNING@w@ERROR@6@ERROR_CODE_END@e@VEK_END@") + "complete\n",
                     {"", "e\n", 6}},
        routing_case{"completion_anywhere_in_body_wins",
                     "status before\n" + raw_line("@VEK@@ERROR@6@ERROR_CODE_END@e@COMPLETE@@VEK_END@") +
                         "status after\ncomplete\n",
                     {"before\n", "", 0}},
        routing_case{"body_without_kind_ignored",
                     raw_line("@VEK@just text@VEK_END@") + "status next\ncomplete\n",
                     {"next\n", "", 0}},
        routing_case{"empty_bodies_skipped",
                     raw_line("@VEK@@VEK_END@@VEK@@VEK_END@") + "status next\ncomplete\n",
                     {"next\n", "", 0}},
        routing_case{"bytes_outside_frames_dropped",
                     raw_line("noise@VEK@@STATUS@a@VEK_END@more\nnoise@VEK@@STATUS@b@VEK_END@tail") + "complete\n",
                     {"a\nb\n", "", 0}}),
    row_name{});

// Texts are shown in the console's encoding: UTF-8 where it stands in for the C locale;
// on Windows the ANSI code page (Windows-1252 here), where a character it lacks becomes "?".
TEST_F(e2e_test, non_ascii_text_in_the_console_encoding) {
    auto result = box.run_scenario(
        raw_line("@VEK@@STATUS@caf\xc3\xa9 \xe2\x9c\x93@VEK_END@@VEK@@WARNING@\xc3\xbc@VEK_END@") + "complete\n");
    if (windows_target()) {
        EXPECT_TRUE(has_outcome(result, {"caf\xe9 ?\n", "\xfc\n", 0}));
    } else {
        EXPECT_TRUE(has_outcome(result, {"caf\xc3\xa9 \xe2\x9c\x93\n", "\xc3\xbc\n", 0}));
    }
}

// A script reading the CLI's output must see each line when it happens, not at the end: the lines
// sent before the converter's mark are out before it (the pause before the mark is the CLI's room).
TEST_F(e2e_test, every_line_is_flushed_at_once) {
    const std::string mark = "converter: lines sent";
    auto result = box.run_scenario("accept\nstatus first\nwarning careful\npause 1000\nsay " + mark +
                                   "\npause 300\nstatus second\ncomplete\n");
    ASSERT_TRUE(has_outcome(result, {"first\nsecond\n", "careful\n" + mark + "\n", 0}));
    // Each read is stamped when the runner takes it; streams read in one go share a stamp.
    EXPECT_LE(result.out.lines().at(0).arrived, result.err.lines().at(1).arrived) << summary(result);
}

}  // namespace
}  // namespace vek_e2e
