// When a finished run gives the port's turn up: once its converter no longer
// holds the port.
#pragma once

#include <chrono>
#include <functional>

namespace vek {

// A converter that still listens would take the next run's connection or keep
// the next converter off the port, so a run keeps its turn while it does. One
// that runs on without listening is in nobody's way, and nothing but the run's
// own converter is a reason to wait. The wait never outlasts this bound,
// whatever the converter does.
inline constexpr std::chrono::milliseconds converter_end_limit{5000};
// How often the port is looked at meanwhile, at the most: a converter that
// stops listening costs the run about as long as it listened on.
inline constexpr std::chrono::milliseconds port_check_interval{20};

// Waits while the converter's command is still running and `converter_listens`
// says that a listener the system names as this user's covers the converter's
// port, for at most `limit`. `command_ends_within` waits up to the time it is
// given and says whether the command has ended by then.
void wait_while_converter_holds_port(const std::function<bool(std::chrono::milliseconds)>& command_ends_within,
                                     const std::function<bool()>& converter_listens,
                                     std::chrono::milliseconds limit = converter_end_limit);

}  // namespace vek
