// One question to the Linux kernel's socket diagnostics (sock_diag over netlink), as `ss` asks
// them: of TCP sockets for the port view, of Unix sockets for the turn.
#pragma once

#include <cstddef>
#include <functional>

struct nlmsghdr;

namespace vek {

enum class DiagnosticsAnswer {
    answered,      // every matching socket was handed on
    none_matched,  // an exact lookup found no such socket
    not_asked,     // the kernel could not be asked, answered with another error, or its answer was cut
};

// Sends `request` (`size` bytes of a family's request: inet_diag_req_v2, unix_diag_req), as a dump
// of every matching socket or as one exact lookup, and hands each socket the kernel answers with to
// `each`, which returns false for one it cannot read (the question then counts as not asked).
DiagnosticsAnswer ask_socket_diagnostics(const void* request, std::size_t size, bool dump,
                                         const std::function<bool(const nlmsghdr& answer)>& each);

}  // namespace vek
