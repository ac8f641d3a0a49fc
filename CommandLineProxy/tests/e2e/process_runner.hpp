// Runs one program under test with captured output and cleans up every process it leaves behind.
#pragma once

#include "output_capture.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vek_e2e {

enum class stdout_mode {
    captured,     // a pipe read by the runner
    closed,       // the child starts with no standard output at all
    broken_pipe,  // a pipe whose read end is already closed
    // Standard input, output and error all on one new pseudo-terminal, as in a
    // terminal window; everything the terminal is sent is captured as `out`.
    terminal,
    // Standard error into the pipe of standard output, as 2>&1 gives: `out` captures both.
    with_stderr,
};

// Acts on the running program once an event has happened: sends it the console interrupt
// (Ctrl-C), or creates a file that a helper of the test waits for.
struct run_trigger {
    enum class after {
        never,
        first_stdout_line,
        stderr_line,  // a line on standard error: `line`, or any when that is empty
        condition,    // `condition()` is true (asked between polls)
    };
    after event = after::never;
    std::string line;
    std::function<bool()> condition;
    std::filesystem::path file_to_create;  // empty: send the interrupt
    bool kill_outright = false;            // instead of the interrupt: a kill that cannot be caught
};
struct run_request {
    std::vector<std::string> command;  // command[0] is run as given (a path, or a name found via PATH)
    std::filesystem::path working_directory;
    std::vector<std::pair<std::string, std::string>> environment_overrides;  // added to ours, replacing same names
    std::vector<std::string> environment_removals;
    stdout_mode standard_output = stdout_mode::captured;
    // Where set, the pipe of standard output holds only this many bytes (at least a page), as
    // one that a slow reader keeps full: a writer waits for room after every few writes.
    int output_pipe_capacity = 0;
    run_trigger trigger;
    // Only ends a CLI that hangs: far beyond what a case takes on a busy machine.
    std::chrono::milliseconds deadline{60000};
    bool sigchld_ignored = false;  // started as by a parent that ignores SIGCHLD (kept across exec)
    // Started as this user, with the group of the same number (see cannot_run_as).
    std::optional<std::uint32_t> user;
    // Where set, the program sees this directory as /tmp, in a mount namespace of its own, as in a
    // container or a service with a private /tmp; the working directory stays where it is.
    std::filesystem::path private_tmp;
};

struct run_result {
    captured_stream out;
    captured_stream err;
    std::optional<int> exit_status;  // set when the program ended by itself
    bool killed_by_interrupt = false;
    std::string other_ending;  // e.g. killed by another signal
    int ending_signal = 0;     // the signal that ended the program, where one did
    bool timed_out = false;    // killed by the runner after the deadline
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point ended;
    std::optional<std::chrono::steady_clock::time_point> interrupt_sent;
    bool triggered = false;

    std::chrono::milliseconds duration() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(ended - started);
    }
    std::string describe_ending() const;
};

run_result run_process(const run_request& request);

// Waits up to `grace` for every descendant of this test process to end (orphans are re-parented
// to us), then kills the rest by PID. Returns the PIDs that had to be killed.
std::vector<long> end_all_descendants(std::chrono::milliseconds grace);

// Kills by PID every descendant of this test process whose environment holds `entry`
// ("NAME=value"), and waits for them to be gone.
void end_descendants_with_environment(const std::string& entry);

// The user whom cases that need another user's programs run them as: nobody, in group nogroup.
inline constexpr std::uint32_t another_user = 65534;

// Whether this process can start programs as `user` (as root, not in a user namespace that maps
// only its own IDs): empty if so, else why not.
std::string cannot_run_as(std::uint32_t user);

// Only system calls, so that a child forked by a test can call it: drops every group and becomes
// `user` in the group of the same number.
bool become_user(std::uint32_t user);

// Whether `user` can pass through `directory` and every directory above it, as a program run as
// that user must to reach what lies in it: empty if so, else why not.
std::string cannot_pass_through_as(std::uint32_t user, const std::filesystem::path& directory);

// Whether this process can start programs with a /tmp of their own: empty if so, else why not.
std::string cannot_give_a_private_tmp();

// A program search path (PATH) with `directory` looked at first.
std::string search_path_starting_with(const std::filesystem::path& directory, const std::string& current);

// A new, empty, uniquely named directory in the system's temporary area.
std::filesystem::path make_temporary_directory(const std::string& name_prefix);

}  // namespace vek_e2e
