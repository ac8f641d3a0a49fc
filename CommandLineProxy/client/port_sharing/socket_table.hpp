// The Linux kernel's TCP socket tables (/proc/net/tcp and /proc/net/tcp6) as text, parsed.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "port_sharing/port_view.hpp"

namespace vek {

// The sockets in the text of one such table whose local port is `wanted`; rows that do not parse
// are passed over. The tables show neither a socket's device nor whether an IPv6 listener takes
// IPv4, so those are left open.
std::vector<ListedSocket> sockets_in_table(std::string_view table,
                                           const std::function<bool(std::uint16_t local_port)>& wanted);
std::vector<ListedSocket> sockets_in_table(std::string_view table, std::uint16_t port);

// What a state of the kernel's TCP state machine (as its answers and its tables give it) says.
SocketState socket_state_of(unsigned kernel_state);
bool peer_closed_in(unsigned kernel_state);

}  // namespace vek
