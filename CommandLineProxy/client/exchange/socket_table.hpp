// Reading who owns a TCP connection from the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6 on Linux).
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

}  // namespace vek
