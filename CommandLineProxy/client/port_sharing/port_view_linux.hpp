// The two ways Linux is asked about TCP sockets, each none where it cannot be asked: the kernel's
// socket diagnostics (sock_diag over netlink), and its socket tables in /proc/net.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "port_sharing/port_view.hpp"

namespace vek {

// The socket with these ends, by one exact lookup: not asked where the diagnostics cannot be had.
Lookup connection_from_the_kernel(const SocketEnds& wanted);
std::optional<std::vector<ListedSocket>> listeners_from_the_kernel(std::uint16_t port);
// Every socket in both tables whose local port is wanted, or is `port`; and the listeners on `port`.
std::optional<std::vector<ListedSocket>> sockets_from_the_tables(
    const std::function<bool(std::uint16_t local_port)>& wanted);
std::optional<std::vector<ListedSocket>> sockets_from_the_tables(std::uint16_t port);
std::optional<std::vector<ListedSocket>> listeners_from_the_tables(std::uint16_t port);

}  // namespace vek
