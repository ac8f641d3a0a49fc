// The port's turn on Windows: a mutex of the machine that one run at a time holds, that a run which
// ended without giving it up leaves free, and without which a run goes on.
#include "port_sharing/port_turn.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/console.hpp"
#include "protocol/wide_text.hpp"

namespace vek {
namespace {

// A mutex of its own for every case, so that no case meets another's, one left by an earlier run,
// or the turn of a real run beside the tests.
std::string fresh_turn_name() {
    static std::atomic<int> made{0};
    return "Global\\vek-test-turn-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
}

// Another run. A Windows mutex can be taken again and again by the thread that holds it, so the
// other run holds the turn on a thread of its own. That thread outlives the turn: a thread that
// ends frees the mutex whether or not the turn gave it up.
class OtherRun {
public:
    explicit OtherRun(const std::string& name)
        : thread_([this, name] {
              {
                  PortTurn turn(name);
                  taken_.set_value(turn.try_take());
                  give_up_.get_future().wait();
              }
              given_up_.set_value();
              end_.get_future().wait();
          }) {}
    ~OtherRun() {
        give_up();
        end_.set_value();
        thread_.join();
    }
    OtherRun(const OtherRun&) = delete;
    OtherRun& operator=(const OtherRun&) = delete;

    TurnState taken() { return taken_.get_future().get(); }
    void give_up() {
        if (gave_up_) return;
        gave_up_ = true;
        give_up_.set_value();
        given_up_.get_future().wait();
    }

private:
    std::promise<TurnState> taken_;
    std::promise<void> give_up_;
    std::promise<void> given_up_;
    std::promise<void> end_;
    bool gave_up_ = false;
    std::thread thread_;
};

// A mutex made first by another program, with a descriptor of its choosing; closed with the object.
class ForeignMutex {
public:
    ForeignMutex(const std::string& name, const wchar_t* security) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(security, SDDL_REVISION_1, &descriptor, nullptr))
            return;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        handle_ = CreateMutexW(&attributes, FALSE, utf8_to_wide(name).c_str());
        LocalFree(descriptor);
    }
    ~ForeignMutex() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    ForeignMutex(const ForeignMutex&) = delete;
    ForeignMutex& operator=(const ForeignMutex&) = delete;

    bool made() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

// Standard error led into a pipe for as long as it lives, as the console code finds it.
class StderrPipe {
public:
    StderrPipe() {
        saved_ = GetStdHandle(STD_ERROR_HANDLE);
        if (!CreatePipe(&read_end_, &write_end_, nullptr, 0)) return;
        SetStdHandle(STD_ERROR_HANDLE, write_end_);
        prepare_console();
    }
    ~StderrPipe() {
        give_back();
        if (read_end_ != nullptr) CloseHandle(read_end_);
    }
    StderrPipe(const StderrPipe&) = delete;
    StderrPipe& operator=(const StderrPipe&) = delete;

    // Waits for the next whole line; what came by then if it takes far longer than a line needs.
    std::string next_line() {
        std::string line;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.empty() || line.back() != '\n') {
            DWORD available = 0;
            if (!PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr)) break;
            if (available == 0) {
                if (std::chrono::steady_clock::now() > give_up) break;
                Sleep(1);
                continue;
            }
            char c = 0;
            DWORD read = 0;
            if (!ReadFile(read_end_, &c, 1, &read, nullptr) || read == 0) break;
            line += c;
        }
        return line;
    }

    // Gives standard error back and returns all that was written to the pipe and not read yet.
    std::string rest() {
        give_back();
        std::string text;
        char buffer[256];
        DWORD read = 0;
        while (read_end_ != nullptr && ReadFile(read_end_, buffer, sizeof buffer, &read, nullptr) && read > 0)
            text.append(buffer, read);
        return text;
    }

private:
    void give_back() {
        if (write_end_ == nullptr) return;
        SetStdHandle(STD_ERROR_HANDLE, saved_);
        prepare_console();
        CloseHandle(write_end_);
        write_end_ = nullptr;
    }

    HANDLE saved_ = nullptr;
    HANDLE read_end_ = nullptr;
    HANDLE write_end_ = nullptr;
};

TEST(PortTurnWin32, OneRunHoldsTheTurnTheNextGetsItOnceItIsGivenUp) {
    const std::string name = fresh_turn_name();
    OtherRun other(name);
    ASSERT_EQ(other.taken(), TurnState::held);

    PortTurn mine(name);
    EXPECT_EQ(mine.try_take(), TurnState::busy);
    EXPECT_EQ(mine.try_take(), TurnState::busy) << "asking again must not wait either";
    EXPECT_EQ(mine.holder().user, TurnHolder::Whose::this_user) << "this user's run marks the turn as its user's";
    other.give_up();
    EXPECT_EQ(mine.try_take(), TurnState::held) << mine.failure();
    EXPECT_EQ(mine.try_take(), TurnState::held) << "a run that has the turn keeps it";
    EXPECT_EQ(OtherRun(name).taken(), TurnState::busy);
}

// The waiting run says so once and has the turn as soon as the other gives it up.
TEST(PortTurnWin32, WaitingRunWarnsOnceAndHasTheTurnWhenTheOtherGivesItUp) {
    const std::string name = fresh_turn_name();
    OtherRun other(name);
    ASSERT_EQ(other.taken(), TurnState::held);

    PortTurn mine(name);
    std::string warning;
    std::string afterwards;
    TurnState others_try = TurnState::unavailable;
    {
        StderrPipe stderr_lines;
        // The mutex is the waiting thread's: it asks for a third run while it holds the turn.
        std::thread waiting([&] {
            take_turn(mine);
            others_try = OtherRun(name).taken();
        });
        // The warning comes before the wait: once it is out, the other run gives the turn up.
        warning = stderr_lines.next_line();
        other.give_up();
        waiting.join();
        afterwards = stderr_lines.rest();
    }
    EXPECT_EQ(warning, "Warning: another conversion is running; waiting for it to end\r\n");
    EXPECT_EQ(afterwards, "");
    EXPECT_EQ(others_try, TurnState::busy) << "the waiting run did not get the turn";
}

// Windows does not say whose thread holds a mutex: a holder without this user's mark is not passed
// off as this user's run.
TEST(PortTurnWin32, AHolderWithoutThisUsersMarkIsNotNamedAsThisUsers) {
    const std::string name = fresh_turn_name();
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, utf8_to_wide(name).c_str());
    ASSERT_NE(mutex, nullptr);
    std::promise<void> taken;
    std::promise<void> give_up;
    std::thread holder([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        taken.set_value();
        give_up.get_future().wait();
        ReleaseMutex(mutex);
    });
    taken.get_future().wait();
    PortTurn mine(name);
    EXPECT_EQ(mine.try_take(), TurnState::busy);
    EXPECT_EQ(mine.holder().user, TurnHolder::Whose::unknown);
    std::string warning;
    {
        StderrPipe stderr_lines;
        std::thread waiting([&] { take_turn(mine); });
        warning = stderr_lines.next_line();
        give_up.set_value();
        waiting.join();
    }
    holder.join();
    EXPECT_EQ(warning, "Warning: another conversion is running (user unknown); waiting for it to end\r\n");
    CloseHandle(mutex);
}

TEST(PortTurnWin32, TurnOfARunThatEndedWithoutGivingItUpIsFree) {
    const std::string name = fresh_turn_name();
    // Kept open here, so that the mutex outlives the thread that abandons it.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, utf8_to_wide(name).c_str());
    ASSERT_NE(mutex, nullptr);
    // A crashed or killed run: its thread ends while it holds the mutex.
    std::thread([mutex] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();

    PortTurn mine(name);
    EXPECT_EQ(mine.try_take(), TurnState::held) << mine.failure();
    EXPECT_EQ(OtherRun(name).taken(), TurnState::busy) << "the abandoned mutex is now this run's";
    CloseHandle(mutex);
}

TEST(PortTurnWin32, NameIsOneMutexOfTheWholeMachine) {
    const std::string name = port_turn_name();
    EXPECT_EQ(name.rfind("Global\\", 0), 0u) << name;
    EXPECT_EQ(name.find('\\', 7), std::string::npos) << "only Global\\ may name a namespace: " << name;
    EXPECT_EQ(port_turn_name(), name) << "every run must find the same mutex";
    // A run of the CLI beside the tests may have the turn; the name only has to be one a mutex can have.
    PortTurn turn(name);
    EXPECT_NE(turn.try_take(), TurnState::unavailable) << turn.failure();
}

// What stands in the way is named, and waiting cannot help.
TEST(PortTurnWin32, NoTurnWhereTheMutexCannotBeHad) {
    // Names that another program took first: for a mutex that lets no one else use it, for an event.
    const std::string denied = fresh_turn_name();
    const ForeignMutex denying(denied, L"D:(D;;GA;;;WD)");
    ASSERT_TRUE(denying.made()) << GetLastError();
    const std::string event_name = fresh_turn_name();
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, utf8_to_wide(event_name).c_str());
    ASSERT_NE(event, nullptr);
    struct Case {
        std::string name;
        std::string failure;  // empty: the system's own reason, after the mutex's name
    };
    const Case cases[] = {
        {denied, "the mutex " + denied + " was made by a program that lets no one else use it"},
        {event_name, event_name + " is taken by an object that is not a mutex"},
        {"NoSuchNamespace\\vek-test", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortTurn turn(c.name);
        EXPECT_EQ(turn.try_take(), TurnState::unavailable);
        if (c.failure.empty()) {
            const std::string names_the_mutex = "cannot make the mutex " + c.name + ": ";
            EXPECT_EQ(turn.failure().rfind(names_the_mutex, 0), 0u) << turn.failure();
            EXPECT_GT(turn.failure().size(), names_the_mutex.size()) << "no reason given";
        } else {
            EXPECT_EQ(turn.failure(), c.failure);
        }
        EXPECT_EQ(turn.wait(), TurnState::unavailable) << "waiting cannot help";
    }
    CloseHandle(event);
}

// No turn is never a failure: the run says why, once, and goes on.
TEST(PortTurnWin32, TakingAnUnavailableTurnWarnsOnceAndGoesOn) {
    const std::string name = fresh_turn_name();
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, utf8_to_wide(name).c_str());
    ASSERT_NE(event, nullptr);
    PortTurn turn(name);
    std::string written;
    {
        StderrPipe stderr_lines;
        take_turn(turn);
        written = stderr_lines.rest();
    }
    EXPECT_EQ(written, "Warning: cannot take turns with other runs: " + name +
                           " is taken by an object that is not a mutex; going on without\r\n");
    CloseHandle(event);
}

}  // namespace
}  // namespace vek
