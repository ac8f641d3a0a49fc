// Taking turns at the converter's port with this user's other runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek {

enum class turn_state {
    held,         // this run has the turn
    busy,         // another run has it
    unavailable,  // no turn can be had here
};

// Where this user's runs take turns.
struct TurnPlace {
    // POSIX: a directory of the user's own, made and checked before the lock
    // file in it is opened. Unused on Windows.
    std::string directory;
    // The lock file in `directory`, or the name of the mutex.
    std::string name;
};

// The one place for this user's runs that share a port: per user and, where
// the system has them, per network namespace (each has its own 127.0.0.1:8086,
// and runs in different ones never meet). On POSIX it is the same place
// whatever the environment says, since runs that looked in different places
// (a desktop shell's, cron's, CI's) would never take turns.
TurnPlace users_turn_place();

// The turn is a lock that the system releases when the process ends, however
// it ends: a killed or crashed run never keeps the others waiting. The
// converter never inherits it.
class UserTurn {
public:
    explicit UserTurn(TurnPlace place);
    ~UserTurn();  // gives the turn up
    UserTurn(const UserTurn&) = delete;
    UserTurn& operator=(const UserTurn&) = delete;

    // Takes the turn if no other run has it; never waits.
    turn_state try_take();
    // Waits, without using the CPU, until the turn is this run's.
    turn_state wait();
    // Why and where no turn could be had (UTF-8), once a call said unavailable.
    const std::string& failure() const { return failure_; }

private:
    TurnPlace place_;
    // The lock file's descriptor or the mutex's handle; -1 until opened.
    std::intptr_t handle_ = -1;
    bool held_ = false;  // Windows: a mutex is released by its holder, not by closing it
    std::string failure_;
};

// Takes the turn for this run, waiting for it if another run has it and
// saying so once on the console. False, with an error line that says why and
// where, when no turn can be had.
bool take_turn(UserTurn& turn);

inline constexpr std::string_view waiting_for_turn = "another conversion is running; waiting for it to end";

}  // namespace vek
