// The port's turn on Linux: an abstract socket name that one run holds and the others wait on, whoever
// runs them, and that nothing planted under the name can turn into a failure.
#include "port_sharing/port_turn.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "open_descriptors.hpp"

namespace vek {
namespace {

namespace fs = std::filesystem;

constexpr uid_t another_user = 65534;
// A user that the system has no passwd entry for.
constexpr uid_t nameless_user = 61234;

// A name of its own for every case, so that no case meets another's or a real run's.
std::string fresh_name() {
    static std::atomic<int> made{0};
    return "vek-test-turn-" + std::to_string(getpid()) + "-" + std::to_string(++made);
}

sockaddr_un address_of(const std::string& name, socklen_t& size) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// The descriptors of this process on the socket bound to the abstract `name`, and whether each is close-on-exec.
std::vector<bool> descriptors_on(const std::string& name) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::string inode;
    while (std::getline(table, line)) {
        const auto at = line.find(" @" + name);
        if (at == std::string::npos || at + 2 + name.size() != line.size()) continue;
        std::istringstream fields(line.substr(0, at));
        std::string field;
        for (int i = 0; i < 7 && fields >> field; ++i) inode = field;
    }
    std::vector<bool> close_on_exec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (inode.empty() || fs::read_symlink(entry.path(), ignored) != "socket:[" + inode + "]") continue;
        const int flags = fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
        close_on_exec.push_back(flags >= 0 && (flags & FD_CLOEXEC) != 0);
    }
    return close_on_exec;
}

// What a run comes to: the turn held, or none to be had, however many holders it waits for.
TurnState settled(Turn& turn) {
    TurnState state = turn.try_take();
    while (state == TurnState::busy) state = turn.wait();
    return state;
}

TEST(PortTurnPosix, OneRunHoldsTheTurnTheNextGetsItOnceItIsGivenUp) {
    const std::string name = fresh_name();
    auto first = std::make_unique<PortTurn>(name);
    ASSERT_EQ(first->try_take(), TurnState::held) << first->failure();
    EXPECT_EQ(first->try_take(), TurnState::held) << "a run that has the turn keeps it";
    EXPECT_EQ(descriptors_on(name), std::vector<bool>{true}) << "the converter must never hold the turn";

    PortTurn second(name);
    EXPECT_EQ(second.try_take(), TurnState::busy);
    EXPECT_EQ(second.holder().user, TurnHolder::Whose::this_user) << "this user's own run";
    std::thread waiter([&] { EXPECT_EQ(second.wait(), TurnState::held) << second.failure(); });
    // Not a guess: the waiter holds the turn only once the first gave it up.
    first.reset();
    waiter.join();
    EXPECT_EQ(PortTurn(name).try_take(), TurnState::busy) << "the second run has it now";
}

TEST(PortTurnPosix, ManyWaitersEachGetTheTurnInTurn) {
    const std::string name = fresh_name();
    auto holder = std::make_unique<PortTurn>(name);
    ASSERT_EQ(holder->try_take(), TurnState::held);
    constexpr int waiters = 6;
    std::atomic<int> holding{0};
    std::atomic<int> most_at_once{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.emplace_back([&] {
            PortTurn turn(name);
            if (settled(turn) != TurnState::held) return;
            const int now = ++holding;
            most_at_once = std::max(most_at_once.load(), now);
            std::this_thread::yield();
            --holding;
        });
    }
    holder.reset();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(most_at_once, 1);
    EXPECT_EQ(PortTurn(name).try_take(), TurnState::held) << "the last one gave it up";
}

// A child process that holds `name` in some way as `user` until it is ended.
class Squatter {
public:
    // full: listens with no room for any waiter, and fills that with a connection of its own.
    enum class kind { run, datagram, not_listening, answering, full, sequenced_packets };

    Squatter(const std::string& name, kind how, std::optional<uid_t> user) {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe");
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) _exit(3);
            const int type = how == kind::datagram            ? SOCK_DGRAM
                             : how == kind::sequenced_packets ? SOCK_SEQPACKET
                                                              : SOCK_STREAM;
            const int held = socket(AF_UNIX, type, 0);
            socklen_t size = 0;
            const sockaddr_un address = address_of(name, size);
            if (held < 0 || bind(held, reinterpret_cast<const sockaddr*>(&address), size) != 0) _exit(4);
            if (how != kind::datagram && how != kind::not_listening && listen(held, how == kind::full ? 0 : 8) != 0)
                _exit(5);
            const int filler = how == kind::full ? socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0) : -1;
            if (how == kind::full && connect(filler, reinterpret_cast<const sockaddr*>(&address), size) != 0) _exit(7);
            if (write(ready[1], "R", 1) != 1) _exit(6);
            // Answers whoever waits, as no run does; a run's holder never accepts.
            while (how == kind::answering) {
                const int waiter = accept(held, nullptr, nullptr);
                if (waiter >= 0 && write(waiter, "?", 1) >= 0) close(waiter);
            }
            pause();
            _exit(0);
        }
        close(ready[1]);
        char mark = 0;
        ready_ = read(ready[0], &mark, 1) == 1;
        close(ready[0]);
    }
    ~Squatter() {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;
    bool ready() const { return ready_; }

private:
    pid_t child_ = -1;
    bool ready_ = false;
};

// Whether a waiter can connect to the holder or finds no room there, the system names the holder's
// user: it is never passed off as this user's. A user the system has no name for is named by uid.
TEST(PortTurnPosix, ARunOfAnotherUserIsWaitedForAndNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can become another user here";
    const std::pair<uid_t, std::string> users[] = {{another_user, "nobody"},
                                                   {nameless_user, std::to_string(nameless_user)}};
    for (const auto& [user, user_name] : users) {
        if (user == nameless_user && getpwuid(nameless_user) != nullptr)
            GTEST_SKIP() << "uid " << nameless_user << " has a name here";
        for (const auto how : {Squatter::kind::run, Squatter::kind::full}) {
            SCOPED_TRACE(user_name + (how == Squatter::kind::run ? ", room for waiters" : ", no room for waiters"));
            const std::string name = fresh_name();
            Squatter holder(name, how, user);
            ASSERT_TRUE(holder.ready()) << "cannot become uid " << user << " here";
            PortTurn turn(name);
            EXPECT_EQ(turn.try_take(), TurnState::busy) << turn.failure();
            EXPECT_EQ(turn.holder().user, TurnHolder::Whose::another_user);
            EXPECT_EQ(turn.holder().name, user_name);
        }
    }
}

// A listener of another socket type under the same name, another user's, is not the holder.
TEST(PortTurnPosix, ThisUsersRunWithNoRoomForWaitersIsNamedAsThisUsers) {
    const std::string name = fresh_name();
    std::optional<Squatter> other_type;
    if (geteuid() == 0) {
        other_type.emplace(name, Squatter::kind::sequenced_packets, another_user);
        ASSERT_TRUE(other_type->ready());
    }
    Squatter holder(name, Squatter::kind::full, std::nullopt);
    ASSERT_TRUE(holder.ready());
    PortTurn turn(name);
    EXPECT_EQ(turn.try_take(), TurnState::busy) << turn.failure();
    EXPECT_EQ(turn.holder().user, TurnHolder::Whose::this_user);
}

TEST(PortTurnPosix, NoTurnWhereTheNameIsHeldByWhatTakesNoWaiters) {
    struct Case {
        const char* name;
        Squatter::kind how;
        const char* why;  // none: the turn is had all the same
    } const cases[] = {
        // Stream sockets have names of their own: a datagram socket's is no obstacle.
        {"a datagram socket", Squatter::kind::datagram, nullptr},
        {"a stream socket that does not listen", Squatter::kind::not_listening,
         " is taken by a socket that takes no waiters"},
        {"a listener that answers", Squatter::kind::answering, "answered, which no run of this program does"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string name = fresh_name();
        Squatter squatter(name, row.how, geteuid() == 0 ? std::optional<uid_t>(another_user) : std::nullopt);
        ASSERT_TRUE(squatter.ready());
        const auto descriptors_before = vek_test::open_descriptor_count();
        {
            PortTurn turn(name);
            if (row.why == nullptr) {
                EXPECT_EQ(settled(turn), TurnState::held) << turn.failure();
            } else {
                const auto asked = std::chrono::steady_clock::now();
                EXPECT_EQ(settled(turn), TurnState::unavailable);
                if (row.how == Squatter::kind::not_listening) {
                    // A run's holder binds the name and then listens: one refused connection is no verdict.
                    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(50))
                        << "a holder between binding and listening would be taken for a planted socket";
                }
                EXPECT_NE(turn.failure().find("@" + name), std::string::npos) << turn.failure();
                EXPECT_NE(turn.failure().find(row.why), std::string::npos) << turn.failure();
            }
        }
        // However many times a run tried, it keeps no socket of its tries.
        EXPECT_EQ(vek_test::open_descriptor_count(), descriptors_before);
    }
}

// Standard error led into a pipe for as long as it lives, so that a test can wait for a line.
class StderrPipe {
public:
    StderrPipe() {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe");
        read_end_ = ends[0];
        saved_ = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
    }
    ~StderrPipe() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(read_end_);
    }
    StderrPipe(const StderrPipe&) = delete;
    StderrPipe& operator=(const StderrPipe&) = delete;

    // Waits for the next whole line; what came by then if it takes far longer than a line needs.
    std::string next_line() {
        std::string line;
        char c = 0;
        pollfd readable{read_end_, POLLIN, 0};
        while (poll(&readable, 1, 10000) == 1 && read(read_end_, &c, 1) == 1) {
            line += c;
            if (c == '\n') break;
        }
        return line;
    }

    // Everything written so far, without waiting for more.
    std::string written_so_far() {
        std::string written;
        char block[4096];
        pollfd readable{read_end_, POLLIN, 0};
        while (poll(&readable, 1, 0) == 1) {
            const ssize_t got = read(read_end_, block, sizeof block);
            if (got <= 0) break;
            written.append(block, static_cast<std::size_t>(got));
        }
        return written;
    }

private:
    int read_end_ = -1;
    int saved_ = -1;
};

// A turn that answers as scripted: each step is what a call says and whose run it then names.
class ScriptedTurn final : public Turn {
public:
    struct Step {
        TurnState state;
        TurnHolder holder;
    };
    explicit ScriptedTurn(std::vector<Step> steps) : steps_(std::move(steps)) {}

    TurnState try_take() override { return next(); }
    TurnState wait() override { return next(); }
    const std::string& failure() const override { return failure_; }
    const TurnHolder& holder() const override { return holder_; }
    bool all_asked() const { return asked_ == steps_.size(); }

private:
    TurnState next() {
        const Step& step = steps_.at(asked_++);
        holder_ = step.holder;
        return step.state;
    }
    std::vector<Step> steps_;
    std::size_t asked_ = 0;
    TurnHolder holder_;
    std::string failure_ = "WHY";
};

// A run is told once that it waits, and again only where what is said of the holder's user changes.
TEST(PortTurnPosix, TheWaitingLineIsWrittenAgainOnlyForAnotherHoldersUser) {
    using S = ScriptedTurn::Step;
    const TurnHolder mine{TurnHolder::Whose::this_user, {}};
    const TurnHolder alice{TurnHolder::Whose::another_user, "alice"};
    const TurnHolder unknown{};
    const std::string plain = "Warning: another conversion is running; waiting for it to end\n";
    const std::string alices = "Warning: another conversion is running (user alice); waiting for it to end\n";
    const std::string unknowns = "Warning: another conversion is running (user unknown); waiting for it to end\n";
    const std::string without = "Warning: cannot take turns with other runs: WHY; going on without\n";
    struct Case {
        const char* name;
        std::vector<S> steps;
        std::string lines;
    } const cases[] = {
        {"free at once", {{TurnState::held, mine}}, ""},
        {"this user's runs, one after another",
         {{TurnState::busy, mine}, {TurnState::busy, mine}, {TurnState::busy, mine}, {TurnState::held, mine}},
         plain},
        {"passed to another user's run",
         {{TurnState::busy, mine}, {TurnState::busy, alice}, {TurnState::busy, alice}, {TurnState::held, mine}},
         plain + alices},
        {"from another user's run back to this user's",
         {{TurnState::busy, alice}, {TurnState::busy, mine}, {TurnState::held, mine}},
         alices + plain},
        // Never the plain line for a holder the system says nothing of.
        {"the holder's user cannot be told", {{TurnState::busy, unknown}, {TurnState::held, mine}}, unknowns},
        {"first untold, then named",
         {{TurnState::busy, unknown}, {TurnState::busy, alice}, {TurnState::busy, mine}, {TurnState::held, mine}},
         unknowns + alices + plain},
        {"none to be had while waiting", {{TurnState::busy, alice}, {TurnState::unavailable, mine}}, alices + without},
        {"none to be had at all", {{TurnState::unavailable, mine}}, without},
    };
    for (const auto& row : cases) {
        ScriptedTurn turn(row.steps);
        std::string written;
        {
            StderrPipe stderr_lines;
            take_turn(turn);
            written = stderr_lines.written_so_far();
        }
        EXPECT_EQ(written, row.lines) << row.name;
        EXPECT_TRUE(turn.all_asked()) << row.name;
    }
}

// What the console is told: one warning for a run that waits, one for a run that goes on without a turn.
TEST(PortTurnPosix, TakingTheTurnSaysOnceThatItWaitsOrThatItGoesOnWithout) {
    // Made first: a child made later would hold on to the holder's socket.
    const std::string planted = fresh_name();
    Squatter squatter(planted, Squatter::kind::not_listening, std::nullopt);
    ASSERT_TRUE(squatter.ready());
    const std::string name = fresh_name();
    auto holder = std::make_unique<PortTurn>(name);
    ASSERT_EQ(holder->try_take(), TurnState::held);
    PortTurn waiter(name);
    std::string warning;
    std::string going_on;
    {
        StderrPipe stderr_lines;
        std::thread waiting([&] { take_turn(waiter); });
        // The waiter warns before it blocks: once the warning is out, the holder gives the turn up.
        warning = stderr_lines.next_line();
        holder.reset();
        waiting.join();
        PortTurn unavailable(planted);
        take_turn(unavailable);
        going_on = stderr_lines.next_line();
    }
    EXPECT_EQ(warning, "Warning: another conversion is running; waiting for it to end\n");
    EXPECT_EQ(waiter.try_take(), TurnState::held);
    EXPECT_EQ(going_on, "Warning: cannot take turns with other runs: @" + planted +
                            " is taken by a socket that takes no waiters (no run of this program holds it so); "
                            "going on without\n");
}

TEST(PortTurnPosix, TheWaitingLineNamesTheHoldersUserWhenItIsAnotherOne) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can become another user here";
    const std::string name = fresh_name();
    auto holder = std::make_unique<Squatter>(name, Squatter::kind::run, another_user);
    ASSERT_TRUE(holder->ready());
    PortTurn waiter(name);
    std::string warning;
    {
        StderrPipe stderr_lines;
        std::thread waiting([&] { take_turn(waiter); });
        warning = stderr_lines.next_line();
        holder.reset();
        waiting.join();
    }
    EXPECT_EQ(warning, "Warning: another conversion is running (user nobody); waiting for it to end\n");
    EXPECT_EQ(waiter.try_take(), TurnState::held);
}

}  // namespace
}  // namespace vek
