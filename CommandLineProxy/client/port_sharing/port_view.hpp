// Who listens on the converter's port and whose program holds the other end of
// a connection to it: one view of the system's TCP sockets, read the same way
// by every decision about the port (the check before the request is sent, and
// how long a finished run keeps its turn).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <vector>

namespace vek {

// Who a listed socket belongs to, as the platform names it: a uid on Linux,
// a process id on Windows.
using socket_holder = std::uint32_t;

// One TCP socket as the system lists it.
struct ListedSocket {
    boost::asio::ip::tcp::endpoint local;
    boost::asio::ip::tcp::endpoint remote;  // a listener's is unspecified
    bool listening = false;
    // None where the entry carries no owner: a connection that the listener
    // has not accepted yet, or what is left of a closed one. The owner the
    // system shows for such an entry (uid 0, process 0) is nobody's.
    std::optional<socket_holder> holder;
    // Bound to a device other than the loopback one (so it never sees a
    // loopback connection); none where the system does not say.
    std::optional<bool> bound_elsewhere;
    // IPv6 listeners: whether they take IPv6 connections only; none where the
    // system does not say.
    std::optional<bool> ipv6_only;
};

enum class peer_owner {
    this_user,
    another_user,
    unknown,  // the system cannot tell: the connection is used as before
};

// What the system is asked. Each platform has one (system_sockets()); tests put
// their own in its place.
class SocketLister {
public:
    virtual ~SocketLister() = default;
    // The socket whose own end is `local` and whose other end is `remote`;
    // none when the system lists no such socket or cannot be asked.
    virtual std::optional<ListedSocket> connection(const boost::asio::ip::tcp::endpoint& local,
                                                   const boost::asio::ip::tcp::endpoint& remote) = 0;
    // Every listener on `port`, in either address family; none when the system
    // cannot be asked.
    virtual std::optional<std::vector<ListedSocket>> listeners(std::uint16_t port) = 0;
    // Whether `holder` is this user, another user, or cannot be told.
    virtual peer_owner owner_of(socket_holder holder) = 0;
};

SocketLister& system_sockets();

// Whether a listener would be handed a connection to `where`.
enum class coverage {
    yes,
    maybe,  // the system does not say all that decides it
    no,
};
coverage covers(const ListedSocket& listener, const boost::asio::ip::tcp::endpoint& where);

// The owner of the program that holds the other end of the connection from
// `own_end` to `converter_end`: the owner listed for that end, or, where none
// is listed, the owner of the listener that holds it.
peer_owner owner_of_connection(SocketLister& sockets, const boost::asio::ip::tcp::endpoint& converter_end,
                               const boost::asio::ip::tcp::endpoint& own_end);

// The same, for the connected `connection`, asked of the system.
peer_owner owner_of_peer(const boost::asio::ip::tcp::socket& connection);

enum class port_listening {
    yes,  // a listener covers it, or may
    no,
    cannot_tell,
};

// Whether a program listens where it would be handed a connection to `where`.
port_listening listening_at(SocketLister& sockets, const boost::asio::ip::tcp::endpoint& where);

// The connection among `sockets` whose own end is `local` and whose other end
// is `remote`: a live one before what is left of an earlier one between the
// same ends, which has no owner.
std::optional<ListedSocket> connection_among(const std::vector<ListedSocket>& sockets,
                                             const boost::asio::ip::tcp::endpoint& local,
                                             const boost::asio::ip::tcp::endpoint& remote);

// Whether two ends of connections are the same, an IPv4-mapped IPv6 address
// counting as the IPv4 address it stands for: a dual-stack listener's
// connections are listed so.
bool same_end(const boost::asio::ip::tcp::endpoint& a, const boost::asio::ip::tcp::endpoint& b);

// Windows names the process that holds a socket, not its user: what the system
// says of the user of process `process_id`.
enum class process_user {
    this_user,
    another_user,
    cannot_open,  // refused to this user: the process is another account's
    gone,
    cannot_tell,
};
process_user user_of_process(std::uint32_t process_id);

}  // namespace vek
