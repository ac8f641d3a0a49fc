// Taking the port's turn, and what the console is told about it.
#include "port_sharing/port_turn.hpp"

#include <optional>

#include "base/console.hpp"

namespace vek {
namespace {

// The plain line only where the holder is known to be one of this user's own runs: a run of
// another user, or one the system says nothing of, is never passed off as that.
std::string waiting_line(const TurnHolder& holder) {
    switch (holder.user) {
        case TurnHolder::Whose::this_user:
            return std::string(waiting_for_turn);
        case TurnHolder::Whose::another_user:
            return "another conversion is running (user " + holder.name + "); waiting for it to end";
        case TurnHolder::Whose::unknown:
            break;
    }
    return "another conversion is running (user unknown); waiting for it to end";
}

}  // namespace

void take_turn(Turn& turn) {
    TurnState state = turn.try_take();
    // Whose run the console was last told of, once it has been told.
    std::optional<TurnHolder> named;
    while (state == TurnState::busy) {
        if (named != turn.holder()) {
            write_line(ConsoleStream::log, warning_prefix, waiting_line(turn.holder()));
            named = turn.holder();
        }
        state = turn.wait();
    }
    if (state != TurnState::unavailable) return;
    write_line(ConsoleStream::log, warning_prefix,
               "cannot take turns with other runs: " + turn.failure() + "; going on without");
}

}  // namespace vek
