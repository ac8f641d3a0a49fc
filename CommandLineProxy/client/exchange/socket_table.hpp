// Who owns a TCP connection, as the Linux kernel tells it: its socket tables
// (/proc/net/tcp and /proc/net/tcp6) and its socket diagnostics.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vek {

// The uid shown for the socket whose own end is `local` and whose other end
// is `remote`, in the text of one such table; none when no live row matches.
// An IPv4 end also matches its IPv4-mapped IPv6 form, which is how a socket
// of a dual-stack listener shows an IPv4 connection.
std::optional<std::uint32_t> socket_owner_in_table(std::string_view table, const boost::asio::ip::tcp::endpoint& local,
                                                   const boost::asio::ip::tcp::endpoint& remote);

// The same, asked of the running kernel (with the POSIX side of peer_owner): by one exact lookup
// through its socket diagnostics (sock_diag over netlink, as `ss` asks), or by reading its tables.
std::optional<std::uint32_t> socket_owner_from_diag(const boost::asio::ip::tcp::endpoint& local,
                                                    const boost::asio::ip::tcp::endpoint& remote);
std::optional<std::uint32_t> socket_owner_from_tables(const boost::asio::ip::tcp::endpoint& local,
                                                      const boost::asio::ip::tcp::endpoint& remote);

}  // namespace vek
