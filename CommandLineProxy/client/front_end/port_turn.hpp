// Taking turns at the converter's port with every other run that would meet
// there, whoever runs it.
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

// The name of the turn for 127.0.0.1:8086. It lives where the port lives: on
// Linux an abstract socket name, which belongs to the network namespace like
// the port; on Windows a mutex in the machine's Global\ namespace.
std::string port_turn_name();

// The turn is held by something that the system ends with the process, however
// it ends: a killed or crashed run never keeps the others waiting. The
// converter never inherits it.
class PortTurn {
public:
    explicit PortTurn(std::string name);
    ~PortTurn();  // gives the turn up
    PortTurn(const PortTurn&) = delete;
    PortTurn& operator=(const PortTurn&) = delete;

    // Takes the turn if no other run has it; never waits.
    turn_state try_take();
    // Waits, without using the CPU, until the turn is this run's.
    turn_state wait();
    // Why no turn could be had (UTF-8), once a call said unavailable.
    const std::string& failure() const { return failure_; }
    // The user whose run has the turn, once a call said busy: empty where that
    // is this user or the system does not say.
    const std::string& holders_user() const { return holders_user_; }

private:
    std::string name_;
    // POSIX: the socket that holds the name, or the one that waits for its
    // holder; Windows: the mutex. -1 until made.
    std::intptr_t handle_ = -1;
    bool held_ = false;
    std::string failure_;
    std::string holders_user_;
};

// Takes the turn for this run, waiting for it if another run has it and
// saying so once on the console. Where no turn can be had, says why and goes
// on without one: the turn only makes runs wait for each other, while the
// check of the port's owner is what keeps the request from other users'
// programs.
void take_turn(PortTurn& turn);

inline constexpr std::string_view waiting_for_turn = "another conversion is running; waiting for it to end";

}  // namespace vek
