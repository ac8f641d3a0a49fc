// What the Linux kernel lists of TCP sockets: its socket diagnostics (sock_diag
// over netlink), and its socket tables (/proc/net/tcp and /proc/net/tcp6),
// read where the diagnostics cannot be asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "port_sharing/port_view.hpp"

namespace vek {

// The sockets on local port `port` in the text of one such table; rows that do
// not parse are passed over. The tables show neither a socket's device nor
// whether an IPv6 listener takes IPv4, so those are left open.
std::vector<ListedSocket> sockets_in_table(std::string_view table, std::uint16_t port);

// Asked of the running kernel (with the POSIX side of the port view), each
// none where it cannot be asked: the socket whose own end is `local` and other
// end `remote`, by one exact lookup; the listeners on `port`; and every socket
// on `port` in both tables, and the listeners among them.
std::optional<ListedSocket> connection_from_the_kernel(const boost::asio::ip::tcp::endpoint& local,
                                                       const boost::asio::ip::tcp::endpoint& remote);
std::optional<std::vector<ListedSocket>> listeners_from_the_kernel(std::uint16_t port);
std::optional<std::vector<ListedSocket>> sockets_from_the_tables(std::uint16_t port);
std::optional<std::vector<ListedSocket>> listeners_from_the_tables(std::uint16_t port);

}  // namespace vek
