// The CLI under faults: a converter that dies or misbehaves, hostile or huge reply streams, blocked or closed consoles.
#include "e2e_fixture.hpp"
#include "test_configuration.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <poll.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace vek_e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string frame(const std::string& body) { return "@VEK@" + body + "@VEK_END@"; }

// The run the sandbox would make, but open to changes (a deadline, a wrapping shell) before it starts.
run_request cli_request(sandbox& box, const fs::path& cli, const std::string& scenario) {
    box.write_file("fault-scenario.txt", scenario);
    run_request request;
    request.command = run_prefix();
    request.command.push_back(cli.string());
    request.command.push_back("in.txt");
    request.working_directory = box.directory();
    request.environment_removals = {"VEK_STANDIN_SCENARIO", "VEK_STANDIN_RECORD", "VEK_STANDIN_ENDING_RECORD"};
    request.environment_overrides = {{"VEK_STANDIN_SCENARIO", (box.directory() / "fault-scenario.txt").string()},
                                     {"VEK_STANDIN_RECORD", box.request_record_path().string()},
                                     {"LC_ALL", windows_target() ? "C.UTF-8" : "C"}};
    return request;
}

// Runs the request's command through /bin/sh -c `script`, where "$0" "$@" is the command itself.
run_request through_shell(run_request request, const std::string& script) {
    request.command.insert(request.command.begin(), {"/bin/sh", "-c", script});
    return request;
}

void write_program(const sandbox& box, const fs::path& relative_path, const std::string& text) {
    fs::create_directories((box.directory() / relative_path).parent_path());
    box.write_file(relative_path.string(), text);
    fs::permissions(box.directory() / relative_path, fs::perms::owner_all, fs::perm_options::add);
}

// A named pipe in the case directory that the test holds open for reading but never reads: a
// program writing into it fills it and then blocks, and the test sees when that has happened.
class held_pipe {
public:
    explicit held_pipe(const fs::path& path) : path_(path) {
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
        descriptor_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor_ < 0) throw std::runtime_error("open " + path.string());
    }
    ~held_pipe() { close(descriptor_); }
    held_pipe(const held_pipe&) = delete;
    held_pipe& operator=(const held_pipe&) = delete;

    // Every page of the pipe is taken: a writer is blocked, or a few lines from it (a write goes
    // into the last page only where it fits in what is left there). How many bytes that is says
    // nothing: a write that does not fit takes a page of its own, however little it holds. A
    // write end of our own, opened only to ask and never written to, is told whether a page is free.
    bool full() const {
        const int asking = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (asking < 0) return false;
        pollfd room{asking, POLLOUT, 0};
        const bool taken = poll(&room, 1, 0) == 0;
        close(asking);
        return taken;
    }

private:
    fs::path path_;
    int descriptor_ = -1;
};

// The cases that rearrange the CLI's streams or replace its converter with a POSIX shell and
// POSIX tools run only on POSIX programs; the others also run on Windows programs under Wine.
bool posix_target() { return !windows_target() && fs::exists("/bin/sh"); }

// FNV-1a over 8-byte words (a byte loop is slow in sanitizer builds): compares many megabytes of
// output without printing them on failure.
std::uint64_t checksum(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        hash = (hash ^ word) * 1099511628211ull;
    }
    for (; at < bytes.size(); ++at) hash = (hash ^ static_cast<unsigned char>(bytes[at])) * 1099511628211ull;
    return hash;
}

testing::AssertionResult same_large_bytes(const std::string& actual, const std::string& expected) {
    if (actual.size() == expected.size() && checksum(actual) == checksum(expected)) return testing::AssertionSuccess();
    const auto difference = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto first_difference = static_cast<std::size_t>(difference.first - actual.begin());
    const std::size_t from = first_difference < 40 ? 0 : first_difference - 40;
    return testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size()
                                       << "; first difference at byte " << first_difference << ": got "
                                       << printable(actual.substr(from, 80)) << ", expected "
                                       << printable(expected.substr(from, 80));
}

std::string numbered_lines(const std::string& prefix, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
}

std::string repeated_lines(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\n";
    return text;
}

// Every case here carries "fault" in its name, so `ctest -R fault` runs the table alone.
class fault : public e2e_test {};

// ---------------------------------------------------------------------------------------------
// The scenario table: each row plays a hostile converter and checks exact output and status.

struct fault_case {
    std::string name;
    friend void PrintTo(const fault_case& row, std::ostream* os) { *os << row.name; }
    std::string scenario;
    expected_outcome expected;
    // The shell that ran a killed converter may say so on the console they share; that line is
    // not the CLI's, and its place among the CLI's lines is a race.
    bool converter_killed = false;
};

class fault_converter : public e2e_table_test<fault_case> {};

void drop_kill_notice(run_result& result) {
    std::string err = result.err.bytes();
    const std::string notice = "Killed\n";
    for (std::size_t at = 0; (at = err.find(notice, at)) != std::string::npos;) {
        if (at == 0 || err[at - 1] == '\n') {
            err.erase(at, notice.size());
        } else {
            at += notice.size();
        }
    }
    captured_stream without_notice;
    without_notice.append(err, result.ended);
    result.err = without_notice;
}

TEST_P(fault_converter, is_reported_exactly) {
    auto result = box.run_scenario(GetParam().scenario, {"in.txt"});
    if (GetParam().converter_killed) drop_kill_notice(result);
    EXPECT_TRUE(has_outcome(result, GetParam().expected));
}

// The partial frame in front of the break is never shown, and the break never reads as success.
INSTANTIATE_TEST_SUITE_P(
    connection_breaks, fault_converter,
    testing::Values(fault_case{"reset_inside_a_body",
                               "status before\n" + raw_line("@VEK@@STATUS@hal") + "pause 100\nreset\n",
                               {"before\n", terminated, 1}},
                    fault_case{"killed_inside_a_body",
                               "status before\n" + raw_line("@VEK@@STATUS@hal") + "pause 100\ncrash\n",
                               {"before\n", terminated, 1},
                               true},
                    fault_case{"killed_inside_the_end_marker",
                               "warning before\n" + raw_line("@VEK@@STATUS@almost@VEK_END") + "pause 100\ncrash\n",
                               {"", "before\n" + terminated, 1},
                               true},
                    fault_case{"killed_before_any_reply", "accept\ncrash\n", {"", terminated, 1}, true},
                    fault_case{"killed_after_an_error_code",
                               "error 0 fine so far\ncrash\n",
                               {"", "fine so far\n" + terminated, 1},
                               true}),
    row_name{});

const std::string garbage_stream =
    std::string("\xff\x00@VE", 5) + frame("@STATUS@one") + std::string("@VEK_END@\x00junk@", 15) +
    frame("noise \xfe\x80 in front@STATUS@two") + "@@VEK_END@@" + frame("@WARNING@w") + "@VEK_EN@VEK" +
    frame("@ERROR@4@ERROR_CODE_END@e") + "\r\n" + frame("@COMPLETE@") + frame("@STATUS@after completion");

std::string dripped(const std::string& bytes) {
    std::string scenario = "accept\n";
    for (char byte : bytes) scenario += raw_line(std::string(1, byte)) + "pause 5\n";
    return scenario;
}

// Bytes outside frames and in front of kind markers are dropped, wherever the reads split them.
INSTANTIATE_TEST_SUITE_P(
    hostile_streams, fault_converter,
    testing::Values(
        fault_case{"garbage_between_and_inside_frames", raw_line(garbage_stream), {"one\ntwo\n", "w\ne\n", 4}},
        fault_case{"garbage_dripped_one_byte_at_a_time", dripped(garbage_stream), {"one\ntwo\n", "w\ne\n", 4}}),
    row_name{});

// A listener that accepts and answers at once; one that never answers is below.
INSTANTIATE_TEST_SUITE_P(listener_answers_at_once, fault_converter,
                         testing::Values(fault_case{"with_a_completion", "accept\ncomplete\n", {"", "", 0}},
                                         fault_case{"by_closing", "accept\nclose\n", {"", terminated, 1}}),
                         row_name{});

// ---------------------------------------------------------------------------------------------
// Volume: nothing lost, nothing doubled, nothing reordered.

// The shell compares size and checksum (cksum) with those of the expected text: holding 100 MB
// twice in the test process would take longer than the run itself in a sanitizer build.
TEST_F(fault, status_text_of_100_megabytes_arrives_whole) {
    const std::string body_size = std::to_string(100u * 1024 * 1024);
    const std::string line_end = console_text("\n");
    auto request =
        through_shell(cli_request(box, box.install(), "fill-status " + body_size + " q\ncomplete\n"),
                      "actual=$({ \"$0\" \"$@\"; echo $? >cli-status; } | cksum)\n"
                      "expected=$({ head -c " +
                          body_size + " /dev/zero | tr '\\0' q; printf '" + (windows_target() ? "\\r\\n" : "\\n") +
                          "'; } | cksum)\n"
                          "echo \"$actual\"; echo \"$expected\"; exit \"$(cat cli-status)\"");
    request.deadline = milliseconds(300000);
    auto result = run_process(request);
    ASSERT_TRUE(result.exit_status.has_value()) << summary(result);
    EXPECT_EQ(*result.exit_status, 0);
    EXPECT_EQ(printable(stderr_once_connected(result, "")), printable(""));
    ASSERT_EQ(result.out.lines().size(), 2u) << summary(result);
    const std::string& actual_sum = result.out.lines()[0].text;
    EXPECT_EQ(actual_sum, result.out.lines()[1].text) << "cksum of stdout, then of the expected text";
    EXPECT_EQ(actual_sum.substr(actual_sum.find(' ') + 1), std::to_string(100u * 1024 * 1024 + line_end.size()))
        << "size";
}

TEST_F(fault, hundred_thousand_frames_in_one_burst_each_shown_once_in_order) {
    auto request = cli_request(box, box.install(), "count-status 100000 line \ncomplete\n");
    request.deadline = milliseconds(300000);
    auto result = box.run_case(request);
    ASSERT_TRUE(result.exit_status.has_value()) << result.describe_ending();
    EXPECT_EQ(*result.exit_status, 0);
    EXPECT_EQ(printable(stderr_once_connected(result, "")), printable(""));
    EXPECT_TRUE(same_large_bytes(result.out.bytes(), console_text(numbered_lines("line ", 100000))));
}

// ---------------------------------------------------------------------------------------------
// The converter's command fails after the connection is made: the converter itself (here started
// in the background by its command) keeps talking. The failure sets status 1 when it happens; only
// a later error reply can change that.

struct late_command_failure_case {
    std::string name;
    friend void PrintTo(const late_command_failure_case& row, std::ostream* os) { *os << row.name; }
    std::string scenario;  // the command fails when the converter says `fail_now`
    expected_outcome expected;
};

class fault_command_fails_after_connecting : public e2e_table_test<late_command_failure_case> {};

// Said by the converter (into a log its command watches) where its command is to fail. The CLI
// sees the failure a moment later; each later reply comes after a pause that is the room for that.
const std::string fail_now = "converter: fail now";

TEST_P(fault_command_fails_after_connecting, sets_status_1_unless_a_later_error_reply_sets_it) {
    if (!posix_target()) GTEST_SKIP() << "the converter's command is a shell script here";
    const fs::path cli = box.install();
    fs::rename(box.directory() / "VEK-Converter", box.directory() / "converter-itself");
    write_program(box, "VEK-Converter",
                  "#!/bin/sh\n\"$(dirname \"$0\")/converter-itself\" \"$@\" 2>converter.log &\n"
                  "until grep -q '" +
                      fail_now + "' converter.log 2>/dev/null; do sleep 0.01; done\nexit 9\n");
    auto result = run_process(cli_request(box, cli, GetParam().scenario));
    EXPECT_TRUE(has_outcome(result, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    rows, fault_command_fails_after_connecting,
    testing::Values(late_command_failure_case{"completion_after_the_failure",
                                              "accept\nstatus a\nsay " + fail_now + "\npause 3000\ncomplete\n",
                                              {"a\n", "", 1}},
                    late_command_failure_case{
                        "error_reply_before_the_failure",
                        "accept\nerror 3 e\npause 1000\nsay " + fail_now + "\npause 3000\ncomplete\n",
                        {"", "e\n", 1}},
                    late_command_failure_case{"error_reply_after_the_failure",
                                              "accept\nsay " + fail_now + "\npause 3000\nerror 0 e\ncomplete\n",
                                              {"", "e\n", 0}}),
    row_name{});

// ---------------------------------------------------------------------------------------------
// A listener that accepts and never answers: the CLI waits without limit, by design.

TEST_F(fault, silent_listener_keeps_the_cli_waiting_quietly) {
    const std::string accepted = "converter: accepted";
    const std::string still_silent = "converter: silent for 2 s";
    cli_run_options options;
    options.scenario = "accept\nsay " + accepted + "\npause 2000\nsay " + still_silent + "\npause 600000\n";
    options.trigger = {run_trigger::after::stderr_line, still_silent, {}, {}};
    auto result = box.run(box.install(), {"in.txt"}, options);
    // Still running when the converter had been silent for a while: only Ctrl-C ended it.
    EXPECT_TRUE(ended_by_interrupt_within(result, reaction_limit()));
    EXPECT_EQ(printable(result.out.bytes()), printable(""));
    const std::string marks = console_text(accepted + "\n" + still_silent + "\n");
    EXPECT_EQ(printable(stderr_once_connected(result, marks)), printable(marks));
    end_all_descendants(milliseconds(0));
}

// ---------------------------------------------------------------------------------------------
// Standard streams that are closed, or full for a while.

struct stream_case {
    std::string name;
    friend void PrintTo(const stream_case& row, std::ostream* os) { *os << row.name; }
    std::string shell_script;  // runs "$0" "$@" (the CLI) with its streams rearranged
    std::string scenario;
    expected_outcome expected;
    bool through_stalled_pipe = false;  // the script writes into "stalled" and drains it once "drain" exists
};

class fault_console_streams : public e2e_table_test<stream_case> {};

TEST_P(fault_console_streams, lose_nothing_and_keep_the_status) {
    if (!posix_target()) GTEST_SKIP() << "the streams are arranged by a POSIX shell";
    const auto& row = GetParam();
    auto request = through_shell(cli_request(box, box.install(), row.scenario), row.shell_script);
    std::optional<held_pipe> stalled;
    if (row.through_stalled_pipe) {
        stalled.emplace(box.directory() / "stalled");
        request.trigger = {
            run_trigger::after::condition, {}, [&] { return stalled->full(); }, box.directory() / "drain"};
    }
    auto result = run_process(request);
    if (row.through_stalled_pipe) EXPECT_TRUE(result.triggered) << "the pipe never filled";
    ASSERT_TRUE(result.exit_status.has_value()) << summary(result);
    EXPECT_EQ(*result.exit_status, row.expected.exit_status);
    EXPECT_TRUE(same_large_bytes(result.out.bytes(), row.expected.out)) << "stdout";
    EXPECT_TRUE(same_large_bytes(stderr_once_connected(result, row.expected.err), row.expected.err)) << "stderr";
    // A standard descriptor left closed would become the connection's socket, and the lines meant
    // for that stream would reach the converter after the request. The stand-in adds all it
    // received to its record by the time it ends.
    EXPECT_TRUE(end_all_descendants(milliseconds(30000)).empty()) << "the converter did not end";
    EXPECT_EQ(printable(box.recorded_request().value_or("(no record)")), printable("@VEK@in.txt"));
}

// The pipe's reader starts once the test has seen the CLI fill it, and drains it.
const std::string drain_when_told = "{ until [ -e drain ]; do sleep 0.01; done; cat <stalled";
const std::string stdout_into_stalled_pipe =
    drain_when_told + "; } & \"$0\" \"$@\" >stalled; status=$?; wait; exit $status";
const std::string stderr_into_stalled_pipe =
    drain_when_told + " >&2; } & \"$0\" \"$@\" 2>stalled; status=$?; wait; exit $status";
const std::string both_closed = "exec \"$0\" \"$@\" >&- 2>&-";
// Replies for both console streams, so that lines for a closed one have somewhere to go astray.
const std::string replies_to_both = "status s\nwarning w\nerror 3 e\ncomplete\n";

INSTANTIATE_TEST_SUITE_P(
    rows, fault_console_streams,
    testing::Values(
        stream_case{"stdout_and_stderr_closed_with_error_code",
                    both_closed,
                    "warning w\nstatus s\nerror 3 e\ncomplete\n",
                    {"", "", 3}},
        stream_case{
            "stdout_and_stderr_closed_then_terminated", both_closed, "status s\nwarning w\nclose\n", {"", "", 1}},
        stream_case{"stdin_closed", "exec \"$0\" \"$@\" <&-", replies_to_both, {"s\n", "w\ne\n", 3}},
        stream_case{"stdout_closed", "exec \"$0\" \"$@\" >&-", replies_to_both, {"", "w\ne\n", 3}},
        stream_case{"stderr_closed", "exec \"$0\" \"$@\" 2>&-", replies_to_both, {"s\n", "", 3}},
        stream_case{"all_three_closed", "exec \"$0\" \"$@\" <&- >&- 2>&-", replies_to_both, {"", "", 3}},
        stream_case{"stdout_pipe_full_for_a_while",
                    stdout_into_stalled_pipe,
                    "warning first\ncount-status 30000 status line \nwarning last\ncomplete\n",
                    {numbered_lines("status line ", 30000), "first\nlast\n", 0},
                    true},
        stream_case{"stderr_pipe_full_for_a_while",
                    stderr_into_stalled_pipe,
                    "status first\nrepeat 30000 warning a warning line\nerror 5 last\nstatus last\ncomplete\n",
                    {"first\nlast\n", repeated_lines("a warning line", 30000) + "last\n", 5},
                    true}),
    row_name{});

struct closed_streams_case {
    std::string name;
    friend void PrintTo(const closed_streams_case& row, std::ostream* os) { *os << row.name; }
    std::string shell_script;  // runs "$0" "$@" (the CLI) with some standard streams closed
};

class fault_closed_streams : public e2e_table_test<closed_streams_case> {};

// The CLI's closed standard streams are open on /dev/null by the time anything else is: the
// converter it starts inherits them so, and can never have its own sockets take their numbers.
TEST_P(fault_closed_streams, converter_starts_with_all_three_open) {
    if (!posix_target()) GTEST_SKIP() << "the streams are arranged by a POSIX shell";
    const fs::path cli = box.install();
    fs::rename(box.directory() / "VEK-Converter", box.directory() / "converter-itself");
    write_program(box, "VEK-Converter",
                  "#!/bin/sh\nfor fd in 0 1 2; do\n"
                  "  if [ -e /proc/$$/fd/$fd ]; then echo \"$fd open\"; else echo \"$fd closed\"; fi\n"
                  "done >descriptors.txt\nexec \"$(dirname \"$0\")/converter-itself\" \"$@\"\n");
    const auto result = run_process(through_shell(cli_request(box, cli, "complete\n"), GetParam().shell_script));
    ASSERT_TRUE(result.exit_status.has_value()) << summary(result);
    EXPECT_EQ(*result.exit_status, 0) << summary(result);
    EXPECT_EQ(printable(box.read_file("descriptors.txt").value_or("(not written)")),
              printable("0 open\n1 open\n2 open\n"));
}

INSTANTIATE_TEST_SUITE_P(rows, fault_closed_streams,
                         testing::Values(closed_streams_case{"stdin", "exec \"$0\" \"$@\" <&-"},
                                         closed_streams_case{"stdout", "exec \"$0\" \"$@\" >&-"},
                                         closed_streams_case{"stderr", "exec \"$0\" \"$@\" 2>&-"},
                                         closed_streams_case{"all_three", "exec \"$0\" \"$@\" <&- >&- 2>&-"}),
                         row_name{});

// The CLI is blocked writing into a pipe nobody reads: Ctrl-C still ends it at once.
TEST_F(fault, ctrl_c_while_blocked_on_a_full_stdout) {
    if (!posix_target()) GTEST_SKIP() << "the stalled pipe is set up by a POSIX shell";
    held_pipe stalled(box.directory() / "stalled");
    auto request = through_shell(cli_request(box, box.install(), "count-status 30000 line \ncomplete\n"),
                                 "exec \"$0\" \"$@\" >stalled");
    request.trigger = {run_trigger::after::condition, {}, [&] { return stalled.full(); }, {}};
    auto result = run_process(request);
    EXPECT_TRUE(ended_by_interrupt_within(result, reaction_limit()));
    EXPECT_EQ(printable(stderr_once_connected(result, "")), printable(""));
}

// ---------------------------------------------------------------------------------------------
// Program directories whose names a shell would take apart (startup_test covers spaces, quotes,
// $(...), backticks, ; & and |). A decoy converter sits where a split name would lead; it and any
// hijacked command leave a CANARY behind.

struct directory_case {
    std::string name;
    friend void PrintTo(const directory_case& row, std::ostream* os) { *os << row.name; }
    std::string directory;
    std::string decoy;  // relative to the case directory, the working directory of the run
};

class fault_program_directory : public e2e_table_test<directory_case> {};

bool any_canary_under(const fs::path& directory) {
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.path().filename() == "CANARY") return true;
    return false;
}

TEST_P(fault_program_directory, runs_only_the_converter_in_it) {
    if (!posix_target()) GTEST_SKIP() << "POSIX names and a shell-script decoy; startup_test covers Windows names";
    const auto& row = GetParam();
    write_program(box, row.decoy, "#!/bin/sh\ntouch CANARY\nexit 0\n");
    const fs::path cli = box.install(row.directory);
    cli_run_options options;
    options.scenario = "accept\nstatus fine\ncomplete\n";
    auto result = box.run(cli, {"arg"}, options);
    EXPECT_TRUE(has_outcome(result, {"fine\n", "", 0}));
    EXPECT_FALSE(any_canary_under(box.directory()));
}

INSTANTIATE_TEST_SUITE_P(
    rows, fault_program_directory,
    testing::Values(directory_case{"newline_in_the_name", "first\nsecond", "second/VEK-Converter"},
                    directory_case{"newline_and_command_after_it", "x\ntouch CANARY\ny", "y/VEK-Converter"},
                    directory_case{"glob_characters", "g*[a-z]?", "gdecoy1/VEK-Converter"},
                    directory_case{"variables_and_tilde", "~$HOME${IFS}$(echo)x", "x/VEK-Converter"}),
    row_name{});

}  // namespace
}  // namespace vek_e2e
