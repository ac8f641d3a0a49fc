// Who listens on the converter's port and whose program holds the other end of
// a connection to it: one view of the system's TCP sockets, read the same way
// by every decision about the port (the check before the request is sent, how
// long a finished run keeps its turn, and the stand-in converter's check of its
// client).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "port_sharing/handshake.hpp"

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
    // Whether the system names the owner of a live socket at all (Wine names none). A property of
    // the system, not of any one socket, which another program could stand in for.
    virtual bool names_owners() = 0;
};

SocketLister& system_sockets();

// Whether a listener would be handed a connection to `where`.
enum class coverage {
    yes,
    maybe,  // the system does not say all that decides it
    no,
};
coverage covers(const ListedSocket& listener, const boost::asio::ip::tcp::endpoint& where);

// The listeners that would be handed a connection to `where` (or may be, where
// the system does not say all that decides it), as the system lists them now;
// none where it cannot list them. Listed just before a connection attempt,
// they are who could take that connection.
using Listeners = std::optional<std::vector<ListedSocket>>;
Listeners listeners_covering(SocketLister& sockets, const boost::asio::ip::tcp::endpoint& where);

// The owner of the program that holds the other end of the connection from
// `own_end` to `converter_end`: the owner listed for that end. Where none is
// listed (not accepted yet, already closed, or `own_end` not known any more),
// the listeners that covered the port just before it was made,
// `covering_when_connecting`, decide, where one of them answered it at once
// (`made`), with those that cover it now: another user's among either is the
// taker's. A connection made otherwise, or made where nothing covered the port
// and nothing that does now is the user's, was taken by something nobody saw,
// and counts as another user's where the system names owners at all
// (SocketLister::names_owners).
peer_owner owner_of_connection(SocketLister& sockets, const boost::asio::ip::tcp::endpoint& converter_end,
                               const std::optional<boost::asio::ip::tcp::endpoint>& own_end,
                               const Listeners& covering_when_connecting, handshake made);

// The same, for `connection`, connected to `converter_end`, asked of the system.
peer_owner owner_of_peer(boost::asio::ip::tcp::socket& connection, const boost::asio::ip::tcp::endpoint& converter_end,
                         const Listeners& covering_when_connecting);

// Whether a listener that the system names as this user's would be handed a
// connection to `where` (or may be). Listeners of another user, listeners
// whose owner cannot be told, and listeners that cannot be listed are not.
bool this_users_listener_at(SocketLister& sockets, const boost::asio::ip::tcp::endpoint& where);

// Who a client connected to the converter's port is, seen from the converter's side.
enum class client_owner {
    this_user,
    another_user,
    // The system names owners here, but none for this client: its socket is
    // gone already, or nobody's.
    not_named,
    // The system names no owner here at all (Wine lists none), or cannot be
    // asked: whose the client is cannot be seen.
    unseen,
};
// `client_end` is none where the connection's other end cannot be read any
// more (the client has reset it). `owners_named`: whether the system was seen
// naming owners here (the converter's own listener as its user's); where it
// was, a client it names no owner for is not_named, and unseen otherwise.
client_owner owner_of_client(SocketLister& sockets, const boost::asio::ip::tcp::endpoint& converter_end,
                             const std::optional<boost::asio::ip::tcp::endpoint>& client_end, bool owners_named);

// The same, for `connection`, accepted at `converter_end`, asked of the system.
client_owner owner_of_accepted_client(const boost::asio::ip::tcp::socket& connection,
                                      const boost::asio::ip::tcp::endpoint& converter_end, bool owners_named);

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
