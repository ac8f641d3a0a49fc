// Taking the port's turn, and what the console is told about it.
#include "port_sharing/port_turn.hpp"

#include <optional>

#include "front_end/console.hpp"

namespace vek {

void take_turn(Turn& turn) {
    turn_state state = turn.try_take();
    // Whose run the console was last told of, once it has been told.
    std::optional<std::string> named;
    while (state == turn_state::busy) {
        const std::string& user = turn.holders_user();
        if (named != user) {
            write_line(ConsoleStream::log, warning_prefix,
                       user.empty() ? std::string(waiting_for_turn)
                                    : "another conversion is running (user " + user + "); waiting for it to end");
            named = user;
        }
        state = turn.wait();
    }
    if (state != turn_state::unavailable) return;
    write_line(ConsoleStream::log, warning_prefix,
               "cannot take turns with other runs: " + turn.failure() + "; going on without");
}

}  // namespace vek
