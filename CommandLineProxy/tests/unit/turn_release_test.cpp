// How long a finished run keeps the turn: while its converter's command runs and this user's listener holds the port.
#include "port_sharing/turn_release.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

namespace vek {
namespace {

using std::chrono::milliseconds;

// A converter's command and the port as a run sees them, one answer after another. A wait for the
// command takes no time unless `waits_take_their_time`.
struct Sight {
    std::deque<bool> command_ends;    // what each wait for the command says; then: still running
    std::deque<bool> port;            // what each look at the port says; then: this user's listener holds it
    std::vector<milliseconds> waits;  // how long each wait for the command was asked to take
    int looks_at_the_port = 0;
    bool waits_take_their_time = false;
    std::chrono::milliseconds a_look_takes{0};

    void hold_turn(milliseconds limit = converter_end_limit) {
        wait_while_converter_holds_port(
            [this](milliseconds limit) {
                waits.push_back(limit);
                if (waits_take_their_time) std::this_thread::sleep_for(limit);
                if (command_ends.empty()) return false;
                const bool ended = command_ends.front();
                command_ends.pop_front();
                return ended;
            },
            [this] {
                ++looks_at_the_port;
                std::this_thread::sleep_for(a_look_takes);
                if (port.empty()) return true;
                const bool answer = port.front();
                port.pop_front();
                return answer;
            },
            limit);
    }
};

TEST(TurnRelease, AConverterThatRunsOnWithoutListeningCostsNothing) {
    Sight sight{{}, {false}};
    sight.hold_turn();
    EXPECT_EQ(sight.waits, (std::vector<milliseconds>{milliseconds(0)}));
    EXPECT_EQ(sight.looks_at_the_port, 1);
}

TEST(TurnRelease, ACommandThatHasEndedIsNotWaitedForNorThePortLookedAt) {
    Sight sight{{true}, {}};
    sight.hold_turn();
    EXPECT_EQ(sight.waits, (std::vector<milliseconds>{milliseconds(0)}));
    EXPECT_EQ(sight.looks_at_the_port, 0);
}

TEST(TurnRelease, HeldWhileTheConverterListensLookingEveryInterval) {
    Sight sight{{}, {true, true, true, false}};
    sight.hold_turn();
    EXPECT_EQ(sight.looks_at_the_port, 4);
    ASSERT_EQ(sight.waits.size(), 7u);  // before each look, and one interval after each that says held
    for (std::size_t i = 1; i < 6; i += 2) EXPECT_EQ(sight.waits[i], port_check_interval) << i;
}

// Many listeners on the port make a look costly: it is then made less often.
TEST(TurnRelease, ACostlyLookIsMadeLessOften) {
    Sight sight{{false, false, false, true}, {}};
    sight.a_look_takes = milliseconds(5);
    sight.hold_turn();
    ASSERT_EQ(sight.waits.size(), 4u);
    EXPECT_GE(sight.waits[1], milliseconds(50));
    EXPECT_GE(sight.waits[3], milliseconds(50));
}

TEST(TurnRelease, EndsOnceTheCommandEndsWhileTheConverterListens) {
    Sight sight{{false, false, false, true}, {}};
    sight.hold_turn();
    EXPECT_EQ(sight.waits,
              (std::vector<milliseconds>{milliseconds(0), port_check_interval, milliseconds(0), port_check_interval}));
}

TEST(TurnRelease, NeverOutlastsTheLimit) {
    Sight none_left{{}, {}};
    none_left.hold_turn(milliseconds(0));
    EXPECT_EQ(none_left.waits, (std::vector<milliseconds>{milliseconds(0)}));

    // A converter that listens on for ever: the waits asked for add up to no more than the limit.
    Sight listening_on{{}, {}};
    listening_on.waits_take_their_time = true;
    listening_on.hold_turn(milliseconds(50));
    milliseconds asked{0};
    for (const auto wait : listening_on.waits) asked += wait;
    EXPECT_LE(asked, milliseconds(50));
    EXPECT_GE(listening_on.looks_at_the_port, 2);
}

}  // namespace
}  // namespace vek
