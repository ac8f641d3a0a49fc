// Holding the turn while the converter still holds the port.
#include "port_sharing/turn_release.hpp"

#include <algorithm>

namespace vek {

void wait_while_converter_holds_port(const std::function<bool(std::chrono::milliseconds)>& command_ends_within,
                                     const std::function<bool()>& converter_listens, std::chrono::milliseconds limit) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const auto give_up = steady_clock::now() + limit;
    while (!command_ends_within(milliseconds(0))) {
        const auto looked = steady_clock::now();
        if (!converter_listens()) return;
        // A look that costs much (many listeners on the port) is made less often, so that holding
        // the turn never takes more than a tenth of a core.
        const auto interval =
            std::max(port_check_interval, duration_cast<milliseconds>(10 * (steady_clock::now() - looked)));
        const auto left = duration_cast<milliseconds>(give_up - steady_clock::now());
        if (left <= milliseconds(0)) return;
        if (command_ends_within(std::min(interval, left))) return;
    }
}

}  // namespace vek
