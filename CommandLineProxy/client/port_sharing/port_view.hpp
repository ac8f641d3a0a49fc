// What the system lists of the TCP sockets on the converter's port, asked the same way by every
// decision about the port: whose program took the run's connection (owner_rules.hpp), whose a
// client of the stand-in converter is, and whether a finished run's converter still listens.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "port_sharing/owner_facts.hpp"

namespace vek {

// Who a listed socket belongs to, as the platform names it: a uid on Linux, a process id on Windows.
using SocketHolder = std::uint32_t;

enum class SocketState {
    listening,
    opening,  // a connection this end has asked for and not had answered yet (SYN sent)
    live,     // a connection, open or on its way to being accepted
    closing,  // what is left of a connection closed on this side
};

// One TCP socket as the system lists it.
struct ListedSocket {
    boost::asio::ip::tcp::endpoint local;
    boost::asio::ip::tcp::endpoint remote;  // a listener's is unspecified
    SocketState state = SocketState::live;
    // Live, and the other end has closed its sending side in order (close-wait).
    bool peer_closed = false;
    // None where the entry carries no owner: a connection that its listener has not accepted yet,
    // or what is left of a closed one. The owner the system shows for such an entry (uid 0,
    // process 0) is nobody's.
    std::optional<SocketHolder> holder;
    // Bound to a device other than the loopback one (so it never sees a loopback connection);
    // none where the system does not say.
    std::optional<bool> bound_elsewhere;
    // IPv6 listeners: whether they take IPv6 connections only; none where the system does not say.
    std::optional<bool> ipv6_only;
};

// The two ends of a connection, as one of its sockets sees them.
struct SocketEnds {
    boost::asio::ip::tcp::endpoint local;
    boost::asio::ip::tcp::endpoint remote;
};

// What the system answered for one connection.
struct Lookup {
    bool asked = false;  // false: the system could not be asked
    std::optional<ListedSocket> found;
};

// What the system is asked. Each platform has one (system_sockets()); tests put their own in its place.
class SocketLister {
public:
    virtual ~SocketLister() = default;
    // The sockets with these ends, one answer each, asked together so that a system that must
    // read a whole table for them reads it once.
    virtual std::vector<Lookup> connections(const std::vector<SocketEnds>& wanted) = 0;
    // Every listener on `port`, in either address family; none when the system cannot be asked.
    virtual std::optional<std::vector<ListedSocket>> listeners(std::uint16_t port) = 0;
    virtual Owner owner_of(SocketHolder holder) = 0;
    // Whether the system names the owner of a live socket at all: not under Wine, which names none,
    // nor where neither way of asking it can be had. A property of the system, never read from
    // what is listed at any one socket's ends, which another program could stand in for.
    virtual bool names_owners() = 0;
    // The run's own socket (`native_handle`, with `ends`) as the system holds it.
    virtual OwnEnd own_end(std::intptr_t native_handle, const SocketEnds& ends) = 0;

    Lookup connection(const SocketEnds& wanted) { return connections({wanted}).front(); }
};

SocketLister& system_sockets();

// Whether a listener would be handed a connection to `where`.
enum class Coverage {
    yes,
    maybe,  // the system does not say all that decides it
    no,
};
Coverage covers(const ListedSocket& listener, const boost::asio::ip::tcp::endpoint& where);

// The listeners that would be handed a connection to `where`, or may be, with their owners, as the
// system lists them now; none where it cannot list them.
CoveringListeners look_at_listeners(SocketLister& sockets, const boost::asio::ip::tcp::endpoint& where);

// Everything the decision on the run's connection needs, gathered in the order the rules rely on
// (docs/port-owner.md): the converter's end, the listeners now, the converter's end again, and the
// run's own end last. `seen_before` are the listeners looked at just before connecting.
ConnectionFacts gather_connection_facts(SocketLister& sockets, std::intptr_t native_handle,
                                        const boost::asio::ip::tcp::endpoint& converter_end,
                                        const std::optional<boost::asio::ip::tcp::endpoint>& own_end,
                                        CoveringListeners seen_before);

// The same, for `connection` connected to `converter_end`, asked of the system.
ConnectionFacts gather_connection_facts(boost::asio::ip::tcp::socket& connection,
                                        const boost::asio::ip::tcp::endpoint& converter_end,
                                        CoveringListeners seen_before);

// A client the converter has accepted: its socket, and the client's end (none where that cannot be
// read any more).
struct AcceptedClient {
    std::intptr_t native_handle;
    std::optional<boost::asio::ip::tcp::endpoint> client_end;
};

// The converter's side: what the system says of each client accepted at `converter_end`, all asked
// together, and then whether each of the converter's own sockets is still connected.
std::vector<ClientFacts> gather_client_facts(SocketLister& sockets, const boost::asio::ip::tcp::endpoint& converter_end,
                                             const std::vector<AcceptedClient>& clients);

// The same, for `accepted`, asked of the system.
ClientFacts gather_client_facts(boost::asio::ip::tcp::socket& accepted,
                                const boost::asio::ip::tcp::endpoint& converter_end);

// Whether a listener that the system names as this user's would be handed a connection to `where`
// (or may be). Listeners of another user, listeners whose owner cannot be told, and listeners that
// cannot be listed are not.
bool this_users_listener_at(SocketLister& sockets, const boost::asio::ip::tcp::endpoint& where);

// The connection among `sockets` whose own end is `local` and whose other end is `remote`: a live
// one before what is left of an earlier one between the same ends.
std::optional<ListedSocket> connection_among(const std::vector<ListedSocket>& sockets, const SocketEnds& wanted);

// The IPv4 address an IPv4-mapped IPv6 address stands for; any other address as it is.
boost::asio::ip::address unmapped(const boost::asio::ip::address& any);

// Whether two ends of connections are the same, an IPv4-mapped IPv6 address counting as the IPv4
// address it stands for: a dual-stack listener's connections are listed so.
bool same_end(const boost::asio::ip::tcp::endpoint& a, const boost::asio::ip::tcp::endpoint& b);

}  // namespace vek
