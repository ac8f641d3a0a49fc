// Whose program accepted the connection: 127.0.0.1:8086 is one port for every
// account on the machine, so the system is asked before any byte is sent.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <optional>

namespace vek {

enum class peer_owner {
    this_user,
    another_user,
    unknown,  // the system cannot tell: the connection is used as before
};

// The owner of the socket on the other side of the connected `connection`.
peer_owner owner_of_peer(const boost::asio::ip::tcp::socket& connection);

// The owner of the socket whose own end is `converter_end` and whose other
// end is `own_end`, as the platform tells it.
peer_owner owner_of_connection(const boost::asio::ip::tcp::endpoint& converter_end,
                               const boost::asio::ip::tcp::endpoint& own_end);

// Whether two ends of connections are the same, an IPv4-mapped IPv6 address
// counting as the IPv4 address it stands for: a dual-stack listener's
// connections are listed so.
bool same_end(const boost::asio::ip::tcp::endpoint& a, const boost::asio::ip::tcp::endpoint& b);

// What the system says of the user of a process (Windows names the process
// that holds a connection, not its user).
enum class process_user {
    this_user,
    another_user,
    cannot_open,  // refused to this user: the process is another account's
    gone,
    cannot_tell,
};

// What Windows says of the user of the process `process_id`; the system
// names a process as a connection's holder, not a user.
process_user user_of_process(std::uint32_t process_id);

// The owner of the peer from the process that the system names as holding
// the other side (none: no such connection was listed) and what it says of
// that process's user.
peer_owner owner_from_process(std::optional<std::uint32_t> owning_process,
                              const std::function<process_user(std::uint32_t)>& user_of_process);

}  // namespace vek
