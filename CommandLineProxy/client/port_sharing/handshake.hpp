// How the system made a connection: whether the listener answered its first SYN.
#pragma once

#include <cstdint>

namespace vek {

enum class handshake {
    // A listener answered the first SYN, which was sent as the connection
    // attempt began: the listeners looked at just before are who took it.
    answered_at_once,
    // The first SYN went unanswered (the listener had no room), and the
    // connection was made by a SYN sent again a second or more later, to
    // whoever listened then, or by the other end opening it at the same time,
    // which needs no listener at all.
    made_otherwise,
    untold,  // the system does not say (Windows)
};

// `connection` is the socket's native handle (a descriptor, a SOCKET).
handshake how_connection_was_made(std::intptr_t connection);

}  // namespace vek
