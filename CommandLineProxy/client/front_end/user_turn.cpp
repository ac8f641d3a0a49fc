// Taking the user's turn, and what the console is told about it.
#include "front_end/user_turn.hpp"

#include "front_end/console.hpp"

namespace vek {

bool take_turn(UserTurn& turn) {
    turn_state state = turn.try_take();
    if (state == turn_state::busy) {
        write_line(ConsoleStream::log, warning_prefix, waiting_for_turn);
        state = turn.wait();
    }
    if (state == turn_state::held) return true;
    write_line(ConsoleStream::error, error_prefix, "cannot take turns with other runs: " + turn.failure());
    return false;
}

}  // namespace vek
