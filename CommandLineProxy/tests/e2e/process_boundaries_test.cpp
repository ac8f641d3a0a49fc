// What the CLI shares with its parent and its children: inherited signal dispositions, descriptors, failures.
#include "e2e_fixture.hpp"

#include <cstddef>
#include <cstdlib>
#include <filesystem>

namespace vek_e2e {
namespace {

// The converter may start listening after the CLI's first attempt.
void expect_only_refusals(const run_result& result) {
    for (const auto& line : result.err.lines()) EXPECT_EQ(line.text, "Warning: Connection refused");
}

// Some job runners and daemons start programs with SIGCHLD ignored, which exec
// keeps: the CLI must still learn that the converter's command succeeded. The
// command here starts the converter in the background and ends at once, before
// the conversion begins; a failed wait for it would count as a failed command.
TEST_F(e2e_test, parent_that_ignores_sigchld_still_gets_a_good_run) {
    if (windows_target()) GTEST_SKIP() << "a POSIX signal disposition";
    const auto cli = box.install();
    std::filesystem::rename(box.directory() / "VEK-Converter", box.directory() / "converter-itself");
    box.write_file("VEK-Converter", "#!/bin/sh\n\"$(dirname \"$0\")/converter-itself\" \"$@\" &\nexit 0\n");
    std::filesystem::permissions(box.directory() / "VEK-Converter", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    cli_run_options options;
    options.scenario = "accept\nstatus converted\ncomplete\n";
    options.parent_ignores_sigchld = true;
    auto result = box.run(cli, {"a"}, options);
    SCOPED_TRACE(summary(result));
    EXPECT_EQ(printable(result.out.bytes()), printable("converted\n"));
    EXPECT_EQ(result.exit_status, 0);
    expect_only_refusals(result);
}

// The converter's command starts only after the CLI has opened its socket, as on a
// loaded machine. Were the socket inherited, the converter would keep the
// connection open after the CLI has closed it.
TEST_F(e2e_test, converter_started_late_holds_no_socket_of_the_cli) {
    if (windows_target()) GTEST_SKIP() << "a preloaded library; the Windows side is a unit test";
    cli_run_options options;
    options.scenario = "accept\nstatus converted\ncomplete\n";
    const auto report = box.directory() / "inherited.txt";
    options.environment = box.preloading_faults("VEK_PRELOAD_LATE_SPAWN", report.string());
    auto result = box.run(box.install(), {"a"}, options);
    SCOPED_TRACE(summary(result));
    EXPECT_EQ(printable(result.out.bytes()), printable("converted\n"));
    EXPECT_EQ(result.exit_status, 0);
    expect_only_refusals(result);

    const auto text = box.read_file(report.filename().string());
    ASSERT_TRUE(text.has_value()) << "the converter's command was not started through the preloaded library";
    EXPECT_EQ(text->rfind("cli socket: socket:[", 0), 0u) << *text;
    EXPECT_EQ(text->find("started command holds it"), std::string::npos) << *text;
}

// Where the system's table of open files is full for a while, the socket cannot even be made: like a
// refused connection, that is one warning with the system's reason and another attempt a second
// later, never the end.
TEST_F(e2e_test, socket_that_cannot_be_made_is_tried_again) {
    if (windows_target()) GTEST_SKIP() << "a preloaded library";
    cli_run_options options;
    options.scenario = "accept\nstatus converted\ncomplete\n";
    options.environment = box.preloading_faults("VEK_PRELOAD_SOCKET_FAILS", "1");
    auto result = box.run(box.install(), {"a"}, options);
    SCOPED_TRACE(summary(result));
    EXPECT_EQ(printable(result.out.bytes()), printable("converted\n"));
    EXPECT_EQ(result.exit_status, 0);
    const auto& warnings = result.err.lines();
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.front().text, "Warning: Too many open files in system");
    for (std::size_t i = 1; i < warnings.size(); ++i) EXPECT_EQ(warnings[i].text, refused);
    // The converter listens by then: an attempt made at once would be answered at once. Half the
    // delay leaves room for a test that reads the two lines late.
    ASSERT_FALSE(result.out.lines().empty());
    EXPECT_GE(milliseconds_between(warnings.front().arrived, result.out.lines().front().arrived), 500)
        << "tried again without the delay";
}

// Where the process itself has no descriptor left, waiting frees none: the run ends at once with
// the system's reason and status 1, instead of trying again every second for ever.
TEST_F(e2e_test, no_descriptor_left_for_the_connection_ends_the_run) {
    if (windows_target()) GTEST_SKIP() << "a preloaded library";
    cli_run_options options;
    options.scenario = "accept\nstatus converted\ncomplete\n";
    options.environment = box.preloading_faults("VEK_PRELOAD_NO_DESCRIPTOR_LEFT", "1");
    const auto result = box.run(box.install(), {"a"}, options);
    EXPECT_TRUE(has_outcome(result, {"", "Error: Too many open files\n", 1}));
    end_all_descendants(std::chrono::milliseconds(0));
}

// However few descriptors the user leaves the run (and its converter, which inherits the limit), it
// ends on its own with a line that says why and status 1, or converts: never an abort, and never
// attempts that go on for ever, since waiting frees no descriptor of its own.
TEST_F(e2e_test, every_descriptor_limit_ends_with_a_reason_or_converts) {
    if (windows_target()) GTEST_SKIP() << "a limit of POSIX systems";
    if (sanitized_build()) GTEST_SKIP() << "the sanitizers need descriptors of their own";
    const auto cli = box.install();
    box.write_file("in.txt", "a\r\n");
    for (int limit = 4; limit <= 24; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        cli_run_options options;
        options.wrapper = {"/bin/sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\""};
        const auto result = box.run(cli, {"in.txt", "out.txt"}, options);
        // Below some limit not even the dynamic loader can start the program.
        if (result.err.bytes().find("error while loading shared libraries") != std::string::npos) continue;
        ASSERT_TRUE(result.exit_status) << summary(result);
        if (*result.exit_status == 0) {
            EXPECT_EQ(box.read_file("out.txt"), std::optional<std::string>("a\n")) << summary(result);
            continue;
        }
        EXPECT_EQ(*result.exit_status, 1) << summary(result);
        ASSERT_FALSE(result.err.lines().empty()) << summary(result);
        const std::string& why = result.err.lines().back().text;
        EXPECT_TRUE(why.rfind("Error: ", 0) == 0 || why.rfind("VEK-Converter (stand-in): ", 0) == 0) << summary(result);
        end_all_descendants(std::chrono::milliseconds(0));
    }
}

// Nothing in the CLI expects an exception, but one can escape main, e.g. when no
// thread can be created for the launcher: the run must still fail with an error line.
TEST_F(e2e_test, failure_escaping_main_is_an_error) {
    if (windows_target()) GTEST_SKIP() << "a preloaded library";
    cli_run_options options;
    options.environment = box.preloading_faults("VEK_PRELOAD_NO_THREADS", "1");
    auto result = box.run(box.install(), {"a"}, options);
    EXPECT_TRUE(has_outcome(result, {"", "Error: Resource temporarily unavailable\n", 1}));
}

}  // namespace
}  // namespace vek_e2e
