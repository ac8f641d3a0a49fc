// Taking turns at the converter's port with every other run that would meet
// there, whoever runs it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vek {

enum class TurnState {
    held,         // this run has the turn
    busy,         // another run has it
    unavailable,  // no turn can be had here
};

// The name of the turn for 127.0.0.1:8086. It lives where the port lives: on
// Linux an abstract socket name, which belongs to the network namespace like
// the port; on Windows a mutex in the machine's Global\ namespace.
std::string port_turn_name();

// Whose run has the turn, as far as the system says.
struct TurnHolder {
    enum class Whose { this_user, another_user, unknown };
    Whose user = Whose::unknown;
    std::string name;  // another user's name (or number), UTF-8

    bool operator==(const TurnHolder& other) const { return user == other.user && name == other.name; }
    bool operator!=(const TurnHolder& other) const { return !(*this == other); }
};

// What taking the turn asks of it; PortTurn is the system's.
class Turn {
public:
    virtual ~Turn() = default;
    // Takes the turn if no other run has it; never waits.
    virtual TurnState try_take() = 0;
    // Waits, without using the CPU, until the run that has the turn gives it
    // up, and takes it then: busy again where another run was quicker, or
    // where whose run has it can first be told now.
    virtual TurnState wait() = 0;
    // Why no turn could be had (UTF-8), once a call said unavailable.
    virtual const std::string& failure() const = 0;
    // Whose run has the turn, once a call said busy.
    virtual const TurnHolder& holder() const = 0;
};

// The turn is held by something that the system ends with the process, however
// it ends: a killed or crashed run never keeps the others waiting. The
// converter never inherits it.
class PortTurn final : public Turn {
public:
    explicit PortTurn(std::string name);
    ~PortTurn() override;  // gives the turn up
    PortTurn(const PortTurn&) = delete;
    PortTurn& operator=(const PortTurn&) = delete;

    TurnState try_take() override;
    TurnState wait() override;
    const std::string& failure() const override { return failure_; }
    const TurnHolder& holder() const override { return holder_; }

    // What the platform holds the turn by, or waits for it with (port_turn_linux.cpp,
    // port_turn_win32.cpp).
    struct Hold;

private:
    std::string name_;
    std::unique_ptr<Hold> hold_;
    bool held_ = false;
    std::string failure_;
    TurnHolder holder_;
};

// Takes the turn for this run, waiting for it if another run has it and
// saying so on the console, with whose run it is: once, and again only where
// what the system says of the holder's user changes. Where no turn can be had, says why
// and goes on without one: the turn only makes runs wait for each other,
// while the check of the port's owner is what keeps the request from other
// users' programs.
void take_turn(Turn& turn);

inline constexpr std::string_view waiting_for_turn = "another conversion is running; waiting for it to end";

}  // namespace vek
