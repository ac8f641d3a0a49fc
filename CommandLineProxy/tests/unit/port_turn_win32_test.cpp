// The user's turn on Windows: a named mutex that one run at a time holds, and that a run which
// ended without giving it up leaves free.
#include "front_end/user_turn.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "protocol/wide_text.hpp"

namespace vek {
namespace {

// A mutex of its own for every case, so that no case meets another's or one left by an earlier run.
TurnPlace fresh_turn_place() {
    static std::atomic<int> made{0};
    return {{}, "Local\\vek-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made)};
}

// Another run of this user's. A Windows mutex can be taken again and again by the thread that
// holds it, so the other run holds the turn on a thread of its own. That thread outlives the
// turn: a thread that ends frees the mutex whether or not the turn gave it up.
class OtherRun {
public:
    explicit OtherRun(const TurnPlace& place)
        : thread_([this, place] {
              {
                  UserTurn turn(place);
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

    turn_state taken() { return taken_.get_future().get(); }
    void give_up() {
        if (gave_up_) return;
        gave_up_ = true;
        give_up_.set_value();
        given_up_.get_future().wait();
    }

private:
    std::promise<turn_state> taken_;
    std::promise<void> give_up_;
    std::promise<void> given_up_;
    std::promise<void> end_;
    bool gave_up_ = false;
    std::thread thread_;
};

TEST(UserTurnWin32, OneRunHoldsTheTurnTheNextGetsItOnceItIsGivenUp) {
    const TurnPlace place = fresh_turn_place();
    OtherRun other(place);
    ASSERT_EQ(other.taken(), turn_state::held);

    UserTurn mine(place);
    EXPECT_EQ(mine.try_take(), turn_state::busy);
    EXPECT_EQ(mine.try_take(), turn_state::busy) << "asking again must not wait either";
    other.give_up();
    EXPECT_EQ(mine.try_take(), turn_state::held) << mine.failure();
    EXPECT_EQ(mine.try_take(), turn_state::held) << "a run that has the turn keeps it";
    EXPECT_EQ(OtherRun(place).taken(), turn_state::busy);
}

TEST(UserTurnWin32, WaitEndsWhenTheOtherRunGivesUp) {
    const TurnPlace place = fresh_turn_place();
    OtherRun other(place);
    ASSERT_EQ(other.taken(), turn_state::held);

    UserTurn mine(place);
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.give_up();
    });
    EXPECT_EQ(mine.wait(), turn_state::held) << mine.failure();
    giver.join();
    EXPECT_EQ(OtherRun(place).taken(), turn_state::busy);
}

TEST(UserTurnWin32, TurnOfARunThatEndedWithoutGivingItUpIsFree) {
    const TurnPlace place = fresh_turn_place();
    // Kept open here, so that the mutex outlives the thread that abandons it.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, utf8_to_wide(place.name).c_str());
    ASSERT_NE(mutex, nullptr);
    // A crashed or killed run: its thread ends while it holds the mutex.
    std::thread([mutex] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();

    UserTurn mine(place);
    EXPECT_EQ(mine.try_take(), turn_state::held) << mine.failure();
    EXPECT_EQ(OtherRun(place).taken(), turn_state::busy) << "the abandoned mutex is now this run's";
    CloseHandle(mutex);
}

TEST(UserTurnWin32, PlaceIsThisUsersMutexInTheSessionsNamespace) {
    const TurnPlace place = users_turn_place();
    EXPECT_EQ(place.name.rfind("Local\\VEK-Converter-CLI-turn-S-1-", 0), 0u) << place.name;
    EXPECT_EQ(place.name.find('\\', 6), std::string::npos) << "only Local\\ may name a namespace: " << place.name;
    EXPECT_EQ(users_turn_place().name, place.name) << "every run must find the same place";
    // A run of the CLI beside the tests may have the turn; the name only has to be one a mutex can have.
    UserTurn turn(place);
    EXPECT_NE(turn.try_take(), turn_state::unavailable) << turn.failure();
}

TEST(UserTurnWin32, NoTurnWhereTheMutexCannotBeMade) {
    // The name already belongs to an object of another kind: another program got there first.
    const TurnPlace taken_by_event = fresh_turn_place();
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, utf8_to_wide(taken_by_event.name).c_str());
    ASSERT_NE(event, nullptr);
    for (const TurnPlace& place : {TurnPlace{{}, "NoSuchNamespace\\vek-test"}, taken_by_event}) {
        SCOPED_TRACE(place.name);
        UserTurn turn(place);
        EXPECT_EQ(turn.try_take(), turn_state::unavailable);
        const std::string names_the_mutex = "cannot make the mutex " + place.name + ": ";
        EXPECT_EQ(turn.failure().rfind(names_the_mutex, 0), 0u) << turn.failure();
        EXPECT_GT(turn.failure().size(), names_the_mutex.size()) << "no reason given";
        EXPECT_EQ(turn.wait(), turn_state::unavailable) << "waiting cannot help";
    }
    CloseHandle(event);
}

}  // namespace
}  // namespace vek
