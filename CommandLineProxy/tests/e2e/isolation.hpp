// Gives the end-to-end run a loopback of its own, so that port 8086 belongs to this run alone.
#pragma once

#include <string>

namespace vek_e2e {

struct isolation_outcome {
    bool private_network = false;
    std::string reason;  // why not, when there is no private network
};

// Moves this process into a new network namespace with its own loopback up (as root, or in a new
// user namespace where the kernel allows one) and, with `private_wine_servers`, into a mount
// namespace where Wine's server sockets are private too, so that Wine programs started from here
// reach a server of this namespace. Must run while the process has a single thread.
isolation_outcome isolate_from_the_machine(bool private_wine_servers);

// What isolate_from_the_machine achieved (false before it ran).
bool port_is_private();

}  // namespace vek_e2e
