// The Linux kernel's TCP socket tables (/proc/net/tcp and /proc/net/tcp6), read
// where its socket diagnostics cannot be asked.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "exchange/port_view.hpp"

namespace vek {

// The sockets on local port `port` in the text of one such table; rows that do
// not parse are passed over. The tables show neither a socket's device nor
// whether an IPv6 listener takes IPv4, so those are left open.
std::vector<ListedSocket> sockets_in_table(std::string_view table, std::uint16_t port);

}  // namespace vek
