// How a conversation ends: by a completion reply, or by the converter going away without one.
#include "e2e_fixture.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace vek_e2e {
namespace {

struct ending_case {
    std::string name;
    friend void PrintTo(const ending_case& row, std::ostream* os) { *os << row.name; }
    std::string replies;  // scenario lines after `accept`
    expected_outcome expected;
};

class conversation_end : public e2e_table_test<ending_case> {};

TEST_P(conversation_end, ends_the_run_as_expected) {
    const auto& row = GetParam();
    auto result = box.run_scenario("accept\n" + row.replies);
    EXPECT_TRUE(has_outcome(result, row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    completion, conversation_end,
    testing::Values(ending_case{"frames_after_completion_in_same_write_ignored",
                                "status shown\n" + raw_line("@VEK@@COMPLETE@@VEK_END@@VEK@@STATUS@late@VEK_END@"),
                                {"shown\n", "", 0}},
                    ending_case{"frames_after_completion_in_later_writes_ignored",
                                "complete\npause 200\nstatus late\nerror 5 late\n",
                                {"", "", 0}},
                    ending_case{"completion_with_text_before_its_marker",
                                raw_line("@VEK@@STATUS@x@COMPLETE@@VEK_END@") + "status late\n",
                                {"", "", 0}},
                    ending_case{"completion_keeps_error_code", "error 3 failed\ncomplete\n", {"", "failed\n", 3}}),
    row_name{});

// Once the completion is read nothing is left to wait for: the CLI resets the connection rather
// than closing it in order, and a converter waiting for it to close sees that reset.
class conversation_end_seen_by_the_converter : public e2e_table_test<ending_case> {};

TEST_P(conversation_end_seen_by_the_converter, is_a_reset_after_the_completion) {
    const auto& row = GetParam();
    auto result = box.run_scenario("accept\n" + row.replies);
    EXPECT_TRUE(has_outcome(result, row.expected));
    // The stand-in writes its record as it ends, at once after a reset, 5 s after a CLI that
    // never closes.
    EXPECT_TRUE(end_all_descendants(std::chrono::milliseconds(30000)).empty()) << "the converter did not end";
    // Measured: Wine resets such a connection in about half of the runs and closes it in order in
    // the others, whatever linger says.
    if (windows_target()) GTEST_SKIP() << "Wine does not always reset a connection closed with a zero linger time-out";
    EXPECT_EQ(box.recorded_ending(), std::optional<std::string>("reset\n"));
}

INSTANTIATE_TEST_SUITE_P(
    rows, conversation_end_seen_by_the_converter,
    testing::Values(ending_case{"completion", "status a\ncomplete\n", {"a\n", "", 0}},
                    ending_case{"completion_after_an_error_code", "error 3 failed\ncomplete\n", {"", "failed\n", 3}}),
    row_name{});

INSTANTIATE_TEST_SUITE_P(
    termination, conversation_end,
    testing::Values(
        ending_case{"orderly_close", "status a\nstatus b\nclose\n", {"a\nb\n", terminated, 1}},
        ending_case{"reset", "status a\nstatus b\nreset\n", {"a\nb\n", terminated, 1}},
        ending_case{"converter_exits", "status a\nexit 0\n", {"a\n", terminated, 1}},
        ending_case{"close_before_any_reply", "close\n", {"", terminated, 1}},
        ending_case{"unterminated_frame_not_shown",
                    "status a\n" + raw_line("@VEK@@STATUS@half") + "pause 100\nclose\n",
                    {"a\n", terminated, 1}},
        ending_case{"unterminated_start_marker_not_shown",
                    "status a\n" + raw_line("@VEK") + "pause 100\nreset\n",
                    {"a\n", terminated, 1}},
        ending_case{"earlier_error_code_overridden", "error 3 failed\nclose\n", {"", "failed\n" + terminated, 1}},
        ending_case{"earlier_zero_code_overridden", "error 0 fine\nreset\n", {"", "fine\n" + terminated, 1}}),
    row_name{});

// A client of the stand-in's own: sends `request` once the stand-in listens on 127.0.0.1:8086 (for
// 20 s at most), then reads until the connection ends. "reset", "closed", or what went wrong.
std::string how_the_standin_ends_the_connection(const std::string& request) {
    sockaddr_in converter{};
    converter.sin_family = AF_INET;
    converter.sin_port = htons(8086);
    converter.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connection = -1;
    for (int tried = 0; tried < 20000 && connection < 0; ++tried) {
        connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(connection, reinterpret_cast<const sockaddr*>(&converter), sizeof converter) == 0) break;
        close(connection);
        connection = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (connection < 0) return "never connected";
    std::string ending = "failed to send";
    if (send(connection, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(connection, buffer, sizeof buffer)) > 0) {
        }
        ending = got == 0 ? "closed" : errno == ECONNRESET ? "reset" : "failed";
    }
    close(connection);
    return ending;
}

struct standin_ending_case {
    std::string name;
    friend void PrintTo(const standin_ending_case& row, std::ostream* os) { *os << row.name; }
    std::string directive;
    std::string seen;  // by the client
};

class standin_ending : public e2e_table_test<standin_ending_case> {};

// The CLI shows a reset as it shows an orderly close, so only a client's own socket tells whether the
// stand-in's `reset` is one: the cases of a converter that resets the connection rely on it.
TEST_P(standin_ending, is_what_its_client_sees) {
    if (windows_target()) GTEST_SKIP() << "Wine does not always reset a connection closed with a zero linger time-out";
    const auto& row = GetParam();
    box.install();
    std::string seen;
    std::thread client([&] { seen = how_the_standin_ends_the_connection("@VEK@in.txt"); });
    const auto result = box.run_standin("status a\n" + row.directive + "\n");
    client.join();
    EXPECT_EQ(result.exit_status, std::optional<int>(0)) << summary(result);
    EXPECT_EQ(seen, row.seen);
}

INSTANTIATE_TEST_SUITE_P(rows, standin_ending,
                         testing::Values(standin_ending_case{"reset", "reset", "reset"},
                                         standin_ending_case{"close", "close", "closed"}),
                         row_name{});

}  // namespace
}  // namespace vek_e2e
