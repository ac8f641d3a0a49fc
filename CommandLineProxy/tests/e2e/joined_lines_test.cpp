// Lines that arrive together leave together: in order across the streams, whole, and before the converter pauses.
#include "e2e_fixture.hpp"
#include "isolation.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vek_e2e {
namespace {

std::string framed(const std::string& body) { return "@VEK@" + body + "@VEK_END@"; }
std::string status_frame(const std::string& text) { return framed("@STATUS@" + text); }
std::string warning_frame(const std::string& text) { return framed("@WARNING@" + text); }

// A line that fills a write of 4,096 bytes exactly with its line end.
const std::string fills_a_piece(4095, 'p');

// A reply as sent, and the lines it shows, each on standard error or not.
struct sent_reply {
    std::string frame;
    std::vector<std::pair<bool, std::string>> shown;
};

sent_reply status_reply(const std::string& text) { return {status_frame(text), {{false, text}}}; }
sent_reply warning_reply(const std::string& text) { return {warning_frame(text), {{true, text}}}; }
sent_reply error_reply(const std::string& code, const std::string& text) {
    return {framed("@ERROR@" + code + "@ERROR_CODE_END@" + text), {{true, text}}};
}
// The program's own line about the code goes between the replies, where it belongs.
sent_reply error_reply_with_invalid_code(const std::string& text) {
    return {framed("@ERROR@x@ERROR_CODE_END@" + text), {{true, "Error: Error code is not valid"}, {true, text}}};
}

std::vector<sent_reply> numbered_replies(sent_reply (*kind)(const std::string&), const std::string& prefix, int count) {
    std::vector<sent_reply> replies;
    for (int i = 1; i <= count; ++i) replies.push_back(kind(prefix + std::to_string(i)));
    return replies;
}

std::vector<sent_reply> operator+(std::vector<sent_reply> first, const std::vector<sent_reply>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct one_read_case {
    std::string name;
    friend void PrintTo(const one_read_case& row, std::ostream* os) { *os << row.name; }
    std::vector<sent_reply> replies;  // sent in one write, so that the CLI takes them in one read where it can
    std::int32_t exit_code;
};

class lines_of_one_read : public e2e_table_test<one_read_case> {};

TEST_P(lines_of_one_read, keep_their_order_and_their_streams) {
    const auto& row = GetParam();
    std::string frames;
    expected_outcome apart{"", "", row.exit_code};
    std::string together;
    for (const sent_reply& each : row.replies) {
        frames += each.frame;
        for (const auto& [on_stderr, text] : each.shown) {
            (on_stderr ? apart.err : apart.out) += text + "\n";
            together += text + "\n";
        }
    }
    cli_run_options options;
    options.scenario = "accept\n" + raw_line(frames) + "complete\n";
    const auto cli = box.install();
    {
        // One pipe for both streams, as 2>&1 gives.
        options.standard_output = stdout_mode::with_stderr;
        const auto result = box.run(cli, {"a"}, options);
        const std::string expected = console_text(together);
        EXPECT_EQ(printable(once_connected(result.out.bytes(), expected)), printable(expected)) << summary(result);
        EXPECT_EQ(result.exit_status, status_seen_by_parent(row.exit_code)) << result.describe_ending();
    }
    options.standard_output = stdout_mode::captured;
    EXPECT_TRUE(has_outcome(box.run(cli, {"a"}, options), apart)) << "each stream on its own";
}

INSTANTIATE_TEST_SUITE_P(
    rows, lines_of_one_read,
    testing::Values(
        one_read_case{"kinds_alternating",
                      {status_reply("s1"), warning_reply("w1"), status_reply("s2"), error_reply_with_invalid_code("e1"),
                       status_reply("s3"), warning_reply("w\ntwo"), error_reply("4", "e2"), status_reply("s4")},
                      4},
        // With their line ends: 4,096 bytes, one more, and many more.
        one_read_case{
            "lines_beyond_a_write_among_short_ones",
            {status_reply("a"), status_reply(fills_a_piece), status_reply("b"), status_reply(std::string(4096, 'q')),
             status_reply("c"), warning_reply("d"), warning_reply(std::string(10000, 'r')), warning_reply("e"),
             error_reply("0", std::string(10000, 's')), status_reply("f")},
            0},
        one_read_case{
            "more_lines_than_one_write_holds",
            numbered_replies(status_reply, "status ", 500) + std::vector<sent_reply>{warning_reply("between")} +
                numbered_replies(status_reply, "status ", 500) + numbered_replies(warning_reply, "warning ", 500),
            0}),
    row_name{});

std::optional<std::chrono::steady_clock::time_point> arrival_of(const captured_stream& stream,
                                                                const std::string& text) {
    for (const auto& line : stream.lines())
        if (line.text == text) return line.arrived;
    return std::nullopt;
}

// A line is out once the read that brought it is handled: it never waits for the converter's next
// words, here two seconds away.
TEST_F(e2e_test, lines_are_out_before_the_converter_falls_silent) {
    const std::string sent = "converter: lines sent";
    const std::string silence_over = "converter: silence over";
    auto result = box.run_scenario("accept\nstatus first\nwarning careful\nsay " + sent + "\npause 2000\nsay " +
                                   silence_over + "\nstatus second\ncomplete\n");
    SCOPED_TRACE(summary(result));
    ASSERT_EQ(printable(result.out.bytes()), printable(console_text("first\nsecond\n")));
    ASSERT_EQ(result.exit_status, 0);
    const auto sent_at = arrival_of(result.err, sent);
    const auto silence_over_at = arrival_of(result.err, silence_over);
    ASSERT_TRUE(sent_at && silence_over_at);
    for (const auto& [stream, text] : {std::pair{&result.out, "first"}, std::pair{&result.err, "careful"}}) {
        const auto arrived = arrival_of(*stream, text);
        ASSERT_TRUE(arrived) << text;
        EXPECT_LT(*arrived, *silence_over_at) << text << " waited for the converter's next words";
        // Where the programs run at full speed, within the first tenth of the silence.
        if (!windows_target() && !sanitized_build()) EXPECT_LE(milliseconds_between(*sent_at, *arrived), 100) << text;
    }
}

// Parallel jobs that share one log (make -j without -O) never cut a line of ours: every write is
// whole lines of at most PIPE_BUF bytes, which a pipe takes whole. Four runs, each with its own
// converter on a network of its own, relay at the same time into one pipe that holds one page, as
// a slow reader keeps it full: a longer write would go in page by page, with the others' between.
TEST_F(e2e_test, parallel_runs_sharing_one_pipe_never_cut_a_line) {
    if (windows_target()) GTEST_SKIP() << "PIPE_BUF is a POSIX pipe's";
    if (!port_is_private()) GTEST_SKIP() << "side by side, runs need networks of their own";
    constexpr int runs = 4;
    std::string replies;
    std::map<std::string, int> expected;
    const auto add = [&](std::string (*kind)(const std::string&), const std::string& text) {
        replies += kind(text);
        expected[text] += runs;
    };
    for (int i = 1; i <= 3000; ++i) {
        add(status_frame, "status line " + std::to_string(i));
        if (i % 7 == 0) add(warning_frame, "warning line " + std::to_string(i));
        if (i % 50 == 0) add(warning_frame, std::string(1500 + i / 50, 'w'));
        if (i % 100 == 0) add(status_frame, fills_a_piece);
    }
    cli_run_options options;
    options.scenario = "accept\n" + raw_line(replies) + "complete\n";
    options.standard_output = stdout_mode::with_stderr;
    options.output_pipe_capacity = 4096;
    options.wrapper = {
        "/bin/sh", "-c",
        "runs=; for run in $(seq " + std::to_string(runs) +
            "); do \"$VEK_E2E_TESTS\" --in-a-network-of-its-own \"$0\" \"$@\" & runs=\"$runs $!\"; done; "
            "status=0; for run in $runs; do wait \"$run\" || status=$?; done; exit $status"};
    options.environment = {{"VEK_E2E_TESTS", std::filesystem::read_symlink("/proc/self/exe").string()}};
    auto result = box.run(box.install(), {"a"}, options);
    ASSERT_EQ(result.exit_status, 0) << summary(result).substr(0, 2000);
    ASSERT_FALSE(result.out.bytes().empty());
    EXPECT_EQ(result.out.bytes().back(), '\n');

    std::map<std::string, int> seen;
    for (const auto& line : result.out.lines())
        if (line.text != refused) ++seen[line.text];
    int strays = 0;
    for (const auto& [text, count] : seen) {
        const auto wanted = expected.find(text);
        if (wanted != expected.end() && wanted->second == count) continue;
        if (++strays <= 5)
            ADD_FAILURE() << count << " of " << printable(text.substr(0, 80)) << (text.size() > 80 ? "..." : "") << " ("
                          << text.size() << " bytes), " << (wanted == expected.end() ? 0 : wanted->second)
                          << " expected";
    }
    EXPECT_EQ(strays, 0) << "lines cut or lost";
    EXPECT_EQ(seen.size(), expected.size()) << "lines missing";
}

}  // namespace
}  // namespace vek_e2e
