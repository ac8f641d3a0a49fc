// Runs started together or back to back: they take turns at the port, and each converts its own file.
#include "e2e_fixture.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vek_e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using after = run_trigger::after;

const std::string waiting = "Warning: another conversion is running; waiting for it to end";

std::size_t lines_reading(const captured_stream& stream, const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(stream.lines().begin(), stream.lines().end(),
                      [&](const timed_line& line) { return line.text == text || line.text == text + "\r"; }));
}

std::string input_name(int run) { return "in" + std::to_string(run) + ".txt"; }
std::string output_name(int run) { return "out" + std::to_string(run) + ".txt"; }
std::string input_text(int run) { return "run " + std::to_string(run) + "\nends\n"; }

// What the stand-in's own conversion of run `run`'s file shows.
expected_outcome own_conversion(int run) {
    return {"Converting " + input_name(run) + " to " + output_name(run) + " (LF)\nWrote 2 lines to " +
                output_name(run) + "\n",
            "", 0};
}

// A run waits at most once, and its own conversion is what it shows and writes.
testing::AssertionResult converted_its_own_file(const sandbox& box, const run_result& result, int run) {
    if (lines_reading(result.err, waiting) > 1)
        return testing::AssertionFailure() << "run " << run << " warned more than once\n" << summary(result);
    const auto written = box.read_file(output_name(run));
    if (written != input_text(run))
        return testing::AssertionFailure()
               << "run " << run << " wrote " << printable(written.value_or("<none>")) << "\n"
               << summary(result);
    return has_outcome(result, own_conversion(run)) << " (run " << run << ")";
}

std::vector<std::string> own_files(const sandbox& box, int run) {
    box.write_file(input_name(run), input_text(run));
    return {input_name(run), output_name(run)};
}

// What the stand-in's own conversion of a one-line in.txt to out.txt shows.
const expected_outcome in_txt_converted{"Converting in.txt to out.txt (LF)\nWrote 1 lines to out.txt\n", "", 0};

class taking_turns : public e2e_test {};

// As a parallel build starts them. Every run but the first finds one ahead of it.
TEST_F(taking_turns, runs_started_at_once_each_convert_their_own_file) {
    const int runs = windows_target() ? 4 : 8;
    const fs::path cli = box.install();
    std::vector<std::vector<std::string>> arguments;
    for (int run = 0; run < runs; ++run) arguments.push_back(own_files(box, run));
    std::vector<run_result> results(static_cast<std::size_t>(runs));
    std::vector<std::thread> started;
    for (int run = 0; run < runs; ++run) {
        started.emplace_back([&, run] {
            cli_run_options options;
            options.deadline = milliseconds(240000);
            results[static_cast<std::size_t>(run)] = box.run(cli, arguments[static_cast<std::size_t>(run)], options);
        });
    }
    for (auto& thread : started) thread.join();
    std::size_t waited = 0;
    for (int run = 0; run < runs; ++run) {
        EXPECT_TRUE(converted_its_own_file(box, results[static_cast<std::size_t>(run)], run));
        waited += lines_reading(results[static_cast<std::size_t>(run)].err, waiting);
    }
    EXPECT_GE(waited, 1u) << "runs started at once, yet none waited for another";
}

struct back_to_back_case {
    std::string name;
    friend void PrintTo(const back_to_back_case& row, std::ostream* os) { *os << row.name; }
    // None: the stand-in's own conversion.
    std::optional<std::string> scenario;
};

class runs_back_to_back : public e2e_table_test<back_to_back_case> {};

// Each run starts as soon as the one before has ended, as in a build script's loop.
TEST_P(runs_back_to_back, each_run_succeeds) {
    // Every start of a Windows program is a Wine start: seconds on a busy machine.
    const int runs = windows_target() ? 4 : 20;
    // Measured: Wine frees a Windows program's sockets about 0.2 s after the program has ended, so
    // the next converter may still find the port taken there.
    if (windows_target() && GetParam().scenario) GTEST_SKIP() << "Wine frees a program's port after it has ended";
    const fs::path cli = box.install();
    cli_run_options options;
    if (GetParam().scenario) {
        box.write_file("slow.scenario", *GetParam().scenario);
        options.environment = {{"VEK_STANDIN_SCENARIO", (box.directory() / "slow.scenario").string()}};
    }
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto result = box.run(cli, own_files(box, run), options);
        if (GetParam().scenario) {
            ASSERT_TRUE(has_outcome(result, {"converted\n", "", 0}));
        } else {
            ASSERT_TRUE(converted_its_own_file(box, result, run));
        }
        EXPECT_EQ(lines_reading(result.err, waiting), 0u) << "nothing was running, yet it waited";
    }
}

INSTANTIATE_TEST_SUITE_P(converters, runs_back_to_back,
                         testing::Values(back_to_back_case{"own_conversion", std::nullopt},
                                         // Listens on for 300 ms after completion, as a converter slow to shut
                                         // down: its successor could neither listen nor be served meanwhile.
                                         back_to_back_case{
                                             "converter_listening_on_after_completion",
                                             "keep-listening\naccept\nstatus converted\ncomplete\npause 300\n"}),
                         row_name{});

struct after_completion_case {
    std::string name;
    friend void PrintTo(const after_completion_case& row, std::ostream* os) { *os << row.name; }
    std::string scenario;
    expected_outcome expected;
    // The converter no longer listens once it has sent the line `completing`: it is in no other
    // run's way, so the run ends with the completion.
    bool ends_with_the_completion = false;
    // Neither the kernel's socket diagnostics nor /proc/net can be asked who listens.
    bool port_cannot_be_read = false;
    // The converter is known to listen on only where the system names a listener's owner.
    bool needs_owners = false;
};

class converter_after_completion : public e2e_table_test<after_completion_case> {};

// After the completion a run keeps its turn while its converter's command runs and still listens,
// for a bounded time; what it shows and its status are settled by then.
TEST_P(converter_after_completion, neither_changes_the_status_nor_keeps_the_cli) {
    if (GetParam().needs_owners && windows_target()) GTEST_SKIP() << "Wine lists no owner for a socket";
    cli_run_options options;
    options.scenario = GetParam().scenario;
    if (GetParam().port_cannot_be_read) {
        if (windows_target()) GTEST_SKIP() << "the fault library is for POSIX programs";
        options.environment = box.preloading_faults("VEK_PRELOAD_NO_SOCKET_DIAG", "1");
        options.environment.emplace_back("VEK_PRELOAD_NO_PROC_NET", "1");
    }
    const auto result = box.run(box.install(), {"in.txt"}, options);
    EXPECT_TRUE(has_outcome(result, GetParam().expected));
    if (GetParam().ends_with_the_completion) {
        const auto& lines = result.err.lines();
        const auto completing =
            std::find_if(lines.begin(), lines.end(), [](const timed_line& line) { return line.text == "completing"; });
        ASSERT_NE(completing, lines.end()) << summary(result);
        // Wine alone, or a sanitizer's checks at the end, take longer than this on a busy machine.
        const auto limit = windows_target() || sanitized_build() ? reaction_limit() : milliseconds(500);
        EXPECT_LT(milliseconds_between(completing->arrived, result.ended), limit.count())
            << "the run outlasted its completion\n"
            << summary(result);
    }
    end_all_descendants(milliseconds(0));
}

INSTANTIATE_TEST_SUITE_P(
    rows, converter_after_completion,
    testing::Values(after_completion_case{"command_fails_while_the_cli_waits_for_it",
                                          "keep-listening\naccept\nerror 3 e\ncomplete\npause 300\nexit 9\n",
                                          {"", "e\n", 3}},
                    // The CLI ends on its own well before the runner's deadline.
                    after_completion_case{"converter_stays", "complete\npause 600000\n", {"", "", 0}},
                    // The stand-in stops listening once it has accepted its client.
                    after_completion_case{"converter_runs_on_without_listening",
                                          "accept\nsay completing\nerror 3 e\ncomplete\npause 30000\n",
                                          {"", "completing\ne\n", 3},
                                          true},
                    // Its last line comes as it stops listening: the run shows it, so it was still there.
                    after_completion_case{"converter_listening_on_holds_the_run",
                                          "keep-listening\naccept\ncomplete\npause 300\nsay stops listening\n",
                                          {"", "stops listening\n", 0},
                                          false,
                                          false,
                                          true},
                    // The run ends its connection with the completion: a converter that listens on
                    // until its client has gone is not kept waiting for the run, nor the run for it.
                    after_completion_case{"converter_listening_on_until_its_client_has_gone",
                                          "keep-listening\naccept\nsay completing\ncomplete\n",
                                          {"", "completing\n", 0},
                                          true,
                                          false,
                                          true},
                    // Only a listener that the system names as this user's is waited for.
                    after_completion_case{"converter_listening_on_where_the_port_cannot_be_read",
                                          "keep-listening\naccept\nsay completing\ncomplete\npause 30000\n",
                                          {"", "completing\n", 0},
                                          true,
                                          true}),
    row_name{});

// A run that holds the turn for as long as the test likes: its converter's command runs, never
// listening, until the test ends it.
class held_turn : public e2e_test {
protected:
    void SetUp() override {
        if (windows_target() || !fs::exists("/bin/sh"))
            GTEST_SKIP() << "the holder's converter is a POSIX shell script";
        const fs::path directory = box.directory() / "holder";
        holder_cli_ = box.install("holder", false);
        box.write_file("holder/VEK-Converter",
                       "#!/bin/sh\n: >\"$(dirname \"$0\")/converter-started\"\nexec sleep 600\n");
        fs::permissions(directory / "VEK-Converter", fs::perms::owner_all, fs::perm_options::add);
        waiter_cli_ = box.install("waiter");
    }

    // Starts the holder, which is ended once `end_holder` exists (outright, or by Ctrl-C), and says
    // whether it has come to hold the turn: its converter has started.
    bool start_holder(bool kill_outright, cli_run_options options = {}) {
        options.trigger = {after::condition, {}, [this] { return fs::exists(box.directory() / end_holder); }, {}};
        options.trigger.kill_outright = kill_outright;
        holder_ = std::thread([this, options] { holder_result_ = box.run(holder_cli_, {}, options); });
        const fs::path started = box.directory() / "holder" / "converter-started";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(started) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        return fs::exists(started);
    }

    // A run that converts in.txt; the holder is ended once this run has written `waiting_line`.
    run_result run_waiter_after(const std::string& waiting_line, cli_run_options options = {}) {
        options.trigger = {after::stderr_line, waiting_line, {}, box.directory() / end_holder};
        box.write_file("in.txt", "a\n");
        run_result result = box.run(waiter_cli_, {"in.txt", "out.txt"}, options);
        holder_.join();
        return result;
    }

    void end_holder_now() {
        box.write_file(end_holder, "");
        if (holder_.joinable()) holder_.join();
    }

    // The holder's converter, left behind by the holder, is ended at once.
    void TearDown() override {
        if (holder_.joinable()) end_holder_now();
        end_all_descendants(milliseconds(0));
    }

    static constexpr const char* end_holder = "end-holder";
    fs::path holder_cli_;
    fs::path waiter_cli_;
    std::thread holder_;
    run_result holder_result_;
};

TEST_F(held_turn, waiting_run_warns_once_and_ctrl_c_ends_it_at_once) {
    ASSERT_TRUE(start_holder(false)) << "the holder never started";
    cli_run_options options;
    options.trigger = {after::stderr_line, waiting, {}, {}};
    box.write_file("in.txt", "a\n");
    const auto result = box.run(waiter_cli_, {"in.txt", "out.txt"}, options);
    EXPECT_TRUE(ended_by_interrupt_within(result, reaction_limit()));
    EXPECT_EQ(printable(result.err.bytes()), printable(waiting + "\n"));
    EXPECT_EQ(printable(result.out.bytes()), printable(""));
    EXPECT_FALSE(box.recorded_request()) << "the waiting run started its converter";
    end_holder_now();
    EXPECT_TRUE(holder_result_.killed_by_interrupt) << summary(holder_result_);
}

TEST_F(held_turn, a_holder_killed_outright_frees_the_turn) {
    ASSERT_TRUE(start_holder(true)) << "the holder never started";
    const auto result = run_waiter_after(waiting);
    EXPECT_TRUE(has_outcome(result, in_txt_converted));
    EXPECT_EQ(lines_reading(result.err, waiting), 1u) << summary(result);
    EXPECT_EQ(holder_result_.other_ending, "killed by signal 9 (Killed)") << summary(holder_result_);
}

// Runs that share no /tmp (containers, services with a /tmp of their own) still meet at the port.
TEST_F(held_turn, a_run_with_another_tmp_waits_for_the_holder) {
    const std::string why = cannot_give_a_private_tmp();
    if (!why.empty()) GTEST_SKIP() << why;
    cli_run_options holder;
    holder.private_tmp = box.directory() / "holder-tmp";
    fs::create_directory(holder.private_tmp);
    ASSERT_TRUE(start_holder(false, holder)) << "the holder never started";
    cli_run_options waiter;
    waiter.private_tmp = box.directory() / "waiter-tmp";
    fs::create_directory(waiter.private_tmp);
    const auto result = run_waiter_after(waiting, waiter);
    EXPECT_TRUE(has_outcome(result, in_txt_converted));
    EXPECT_EQ(lines_reading(result.err, waiting), 1u) << summary(result);
    EXPECT_TRUE(holder_result_.killed_by_interrupt) << summary(holder_result_);
}

// Every user's runs meet at the same port, so they take the same turn; the waiting run says whose
// run it waits for.
TEST_F(held_turn, a_run_of_another_user_holds_the_turn_for_every_user) {
    const std::string why = box.cannot_hand_over_to(another_user);
    if (!why.empty()) GTEST_SKIP() << why;
    box.hand_over_to(another_user);
    cli_run_options holder;
    holder.user = another_user;
    ASSERT_TRUE(start_holder(false, holder)) << "the holder never started";
    const passwd* entry = getpwuid(another_user);
    const std::string waiting_for_them =
        "Warning: another conversion is running (user " +
        (entry != nullptr ? std::string(entry->pw_name) : std::to_string(another_user)) + "); waiting for it to end";
    const auto result = run_waiter_after(waiting_for_them);
    EXPECT_TRUE(has_outcome(result, in_txt_converted));
    EXPECT_EQ(lines_reading(result.err, waiting_for_them), 1u) << summary(result);
    EXPECT_TRUE(holder_result_.killed_by_interrupt) << summary(holder_result_);
}

// A socket of another user that holds the turn's name, made in a child that drops to that user
// first: without listening on it, or, where `full`, listening with no room for any waiter and that
// room taken by a connection of its own.
class planted_name {
public:
    explicit planted_name(int type, bool full = false) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        child_ = fork();
        if (child_ == 0) {
            close(ends[0]);
            // The name of the CLI's turn: abstract, so one per network namespace.
            const char name[] = "\0VEK-Converter-CLI/turn/127.0.0.1:8086";
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, name, sizeof name - 1);
            const int holder = become_user(another_user) ? socket(AF_UNIX, type | SOCK_CLOEXEC, 0) : -1;
            const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof name - 1);
            const int filler = full ? socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) : -1;
            const bool bound = holder >= 0 && bind(holder, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
                               (!full || (listen(holder, 0) == 0 &&
                                          connect(filler, reinterpret_cast<const sockaddr*>(&address), size) == 0));
            if (write(ends[1], bound ? "B" : "F", 1) != 1 || !bound) _exit(1);
            // Holds the name until the test ends it, or ends on its own should the test never do.
            alarm(120);
            pause();
            _exit(0);
        }
        close(ends[1]);
        char reported = 0;
        bound_ = read(ends[0], &reported, 1) == 1 && reported == 'B';
        close(ends[0]);
    }
    ~planted_name() {
        if (child_ <= 0) return;
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    planted_name(const planted_name&) = delete;
    planted_name& operator=(const planted_name&) = delete;

    bool bound() const { return bound_; }

private:
    pid_t child_ = -1;
    bool bound_ = false;
};

enum class plant {
    // The system keeps abstract names apart by socket type: a datagram socket of the turn's name
    // is in nobody's way.
    datagram_socket,
    stream_socket_not_listening,
    // The directory of the turn's lock file of earlier versions, another user's and open to all:
    // nothing of it counts any more.
    old_turn_directory,
};

struct planted_case {
    std::string name;
    friend void PrintTo(const planted_case& row, std::ostream* os) { *os << row.name; }
    plant what;
    bool warned;  // the run says that it goes on without a turn
};

class turn_planted_by_another_user : public e2e_table_test<planted_case> {};

// Another user's program holds the turn's name as a run does, but leaves no room for a waiter to
// connect and ask whose it is: the waiting run asks the system instead, and says whose it is.
TEST_F(e2e_test, a_holder_with_no_room_for_waiters_is_named) {
    if (windows_target()) GTEST_SKIP() << "the turn of the Windows programs is a mutex";
    const std::string why = cannot_run_as(another_user);
    if (!why.empty()) GTEST_SKIP() << why;
    planted_name planted(SOCK_STREAM, true);
    ASSERT_TRUE(planted.bound()) << "the other user's socket could not take the name";
    const passwd* entry = getpwuid(another_user);
    const std::string named = "Warning: another conversion is running (user " +
                              (entry != nullptr ? std::string(entry->pw_name) : std::to_string(another_user)) +
                              "); waiting for it to end";
    cli_run_options options;
    options.trigger = {after::stderr_line, {}, {}, {}};
    box.write_file("in.txt", "a\n");
    const auto result = box.run(box.install(), {"in.txt", "out.txt"}, options);
    EXPECT_TRUE(ended_by_interrupt_within(result, reaction_limit()));
    EXPECT_EQ(printable(result.err.bytes()), printable(named + "\n"));
    EXPECT_FALSE(box.recorded_request()) << "the waiting run started its converter";
}

// Nothing another user leaves where the turn is taken stops or holds up a run: at most it goes on
// without a turn, and says so.
TEST_P(turn_planted_by_another_user, the_run_converts_all_the_same) {
    if (windows_target()) GTEST_SKIP() << "the turn of the Windows programs is a mutex";
    const std::string why = cannot_run_as(another_user);
    if (!why.empty()) GTEST_SKIP() << why;
    const auto& row = GetParam();
    cli_run_options options;
    std::optional<planted_name> planted;
    if (row.what == plant::old_turn_directory) {
        const std::string why_not = cannot_give_a_private_tmp();
        if (!why_not.empty()) GTEST_SKIP() << why_not;
        options.private_tmp = box.directory() / "tmp";
        const fs::path old = options.private_tmp / ("vek-converter-" + std::to_string(geteuid()));
        fs::create_directories(old);
        ASSERT_EQ(chown(old.c_str(), another_user, another_user), 0);
        fs::permissions(old, static_cast<fs::perms>(0755), fs::perm_options::replace);
    } else {
        planted.emplace(row.what == plant::datagram_socket ? SOCK_DGRAM : SOCK_STREAM);
        ASSERT_TRUE(planted->bound()) << "the other user's socket could not take the name";
    }
    box.write_file("in.txt", "a\n");
    const auto result = box.run(box.install(), {"in.txt", "out.txt"}, options);
    const std::string prefix = "Warning: cannot take turns with other runs: ";
    const std::string suffix = "; going on without";
    const auto warnings =
        std::count_if(result.err.lines().begin(), result.err.lines().end(), [&](const timed_line& line) {
            return line.text.rfind(prefix, 0) == 0 && line.text.size() >= prefix.size() + suffix.size() &&
                   line.text.compare(line.text.size() - suffix.size(), suffix.size(), suffix) == 0;
        });
    EXPECT_EQ(warnings, row.warned ? 1 : 0) << summary(result);
    EXPECT_TRUE(has_outcome(result, in_txt_converted));
}

INSTANTIATE_TEST_SUITE_P(rows, turn_planted_by_another_user,
                         testing::Values(planted_case{"datagram_socket", plant::datagram_socket, false},
                                         planted_case{"stream_socket_not_listening", plant::stream_socket_not_listening,
                                                      true},
                                         planted_case{"old_turn_directory", plant::old_turn_directory, false}),
                         row_name{});

}  // namespace
}  // namespace vek_e2e
