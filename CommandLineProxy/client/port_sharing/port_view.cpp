// Reading the system's list of sockets: which listener covers an address, and whose a connection is.
#include "port_sharing/port_view.hpp"

#include <algorithm>

namespace vek {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::tcp;

address plain(const address& any) {
    if (any.is_v6() && any.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, any.to_v6());
    }
    return any;
}

// Whether a listener's address takes connections to `where`, device aside.
coverage address_covers(const ListedSocket& listener, const address& where) {
    const address bound = plain(listener.local.address());
    if (bound == where) return coverage::yes;
    if (!bound.is_unspecified()) return coverage::no;
    if (bound.is_v4()) return where.is_v4() ? coverage::yes : coverage::no;
    // "::" takes IPv4 connections too, unless it was told to take IPv6 ones only.
    if (where.is_v6()) return coverage::yes;
    if (!listener.ipv6_only) return coverage::maybe;
    return *listener.ipv6_only ? coverage::no : coverage::yes;
}

// The owner of the program behind the listeners that took, or would take, a connection.
peer_owner owner_of_listeners(SocketLister& sockets, const std::vector<const ListedSocket*>& listeners) {
    if (listeners.empty()) return peer_owner::unknown;
    bool all_this_users = true;
    for (const ListedSocket* listener : listeners) {
        const peer_owner owner = listener->holder ? sockets.owner_of(*listener->holder) : peer_owner::unknown;
        // One that may be another user's is enough: nothing is sent to a program that is not known to be the user's
        // own.
        if (owner == peer_owner::another_user) return peer_owner::another_user;
        all_this_users = all_this_users && owner == peer_owner::this_user;
    }
    return all_this_users ? peer_owner::this_user : peer_owner::unknown;
}

}  // namespace

bool same_end(const tcp::endpoint& a, const tcp::endpoint& b) {
    return a.port() == b.port() && plain(a.address()) == plain(b.address());
}

std::optional<ListedSocket> connection_among(const std::vector<ListedSocket>& sockets, const tcp::endpoint& local,
                                             const tcp::endpoint& remote) {
    std::optional<ListedSocket> match;
    for (const ListedSocket& listed : sockets) {
        if (listed.listening || !same_end(listed.local, local) || !same_end(listed.remote, remote)) continue;
        if (!match || listed.holder) match = listed;
    }
    return match;
}

coverage covers(const ListedSocket& listener, const tcp::endpoint& where) {
    if (!listener.listening || listener.local.port() != where.port()) return coverage::no;
    const coverage by_address = address_covers(listener, plain(where.address()));
    if (by_address == coverage::no) return coverage::no;
    if (!listener.bound_elsewhere.has_value()) return coverage::maybe;
    return *listener.bound_elsewhere ? coverage::no : by_address;
}

peer_owner owner_of_connection(SocketLister& sockets, const tcp::endpoint& converter_end,
                               const tcp::endpoint& own_end) {
    const auto listed = sockets.connection(converter_end, own_end);
    if (listed && listed->holder) return sockets.owner_of(*listed->holder);
    // Nothing listed with an owner for the converter's end: not accepted yet,
    // or already closed. The program behind it is the one whose listener holds
    // it, one that covered the address when the connection was made.
    const auto listeners = sockets.listeners(converter_end.port());
    // Looked at again once the listeners are listed: a listener's owner may
    // have accepted the connection and closed the listener in between, and the
    // connection is then its acceptor's, whatever the listeners say.
    const auto again = sockets.connection(converter_end, own_end);
    if (again && again->holder) return sockets.owner_of(*again->holder);
    if (!listeners) return peer_owner::unknown;
    std::vector<const ListedSocket*> surely;
    std::vector<const ListedSocket*> maybe;
    std::vector<const ListedSocket*> any;
    for (const ListedSocket& listener : *listeners) {
        const coverage covered = covers(listener, converter_end);
        if (covered == coverage::yes) surely.push_back(&listener);
        if (covered == coverage::maybe) maybe.push_back(&listener);
        if (listener.listening) any.push_back(&listener);
    }
    // A listener that surely covers it is the one; where the system leaves it
    // open, every one that may cover it counts. Where none covers it now, the
    // one that holds it has been bound to another device since, which its
    // owner may do: every listener on the port counts then.
    if (!surely.empty()) return owner_of_listeners(sockets, surely);
    return owner_of_listeners(sockets, maybe.empty() ? any : maybe);
}

peer_owner owner_of_peer(const tcp::socket& connection) {
    boost::system::error_code error;
    const auto own_end = connection.local_endpoint(error);
    if (error) return peer_owner::unknown;
    const auto converter_end = connection.remote_endpoint(error);
    if (error) return peer_owner::unknown;
    return owner_of_connection(system_sockets(), converter_end, own_end);
}

port_listening listening_at(SocketLister& sockets, const tcp::endpoint& where) {
    const auto listeners = sockets.listeners(where.port());
    if (!listeners) return port_listening::cannot_tell;
    const bool covered = std::any_of(listeners->begin(), listeners->end(), [&](const ListedSocket& listener) {
        return covers(listener, where) != coverage::no;
    });
    return covered ? port_listening::yes : port_listening::no;
}

}  // namespace vek
