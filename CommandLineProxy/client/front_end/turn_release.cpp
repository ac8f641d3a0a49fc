// Holding the turn while the converter still holds the port.
#include "front_end/turn_release.hpp"

#include <algorithm>

namespace vek {

void wait_while_converter_holds_port(const std::function<bool(std::chrono::milliseconds)>& command_ends_within,
                                     const std::function<port_listening()>& port, std::chrono::milliseconds limit) {
    using std::chrono::milliseconds;
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!command_ends_within(milliseconds(0)) && port() != port_listening::no) {
        const auto left = std::chrono::duration_cast<milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left <= milliseconds(0)) return;
        if (command_ends_within(std::min(port_check_interval, left))) return;
    }
}

}  // namespace vek
