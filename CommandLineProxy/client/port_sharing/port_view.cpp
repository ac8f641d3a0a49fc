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

// The owner of the program behind `listeners`, which took, or would take, a connection.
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

// The owner of the program that would take a connection to `where` from among `listeners`: one that
// surely covers it is the one; where the system leaves that open, every one that may cover it counts.
peer_owner owner_of_covering(SocketLister& sockets, const std::vector<ListedSocket>& listeners,
                             const tcp::endpoint& where) {
    std::vector<const ListedSocket*> surely;
    std::vector<const ListedSocket*> maybe;
    for (const ListedSocket& listener : listeners) {
        const coverage covered = covers(listener, where);
        if (covered == coverage::yes) surely.push_back(&listener);
        if (covered == coverage::maybe) maybe.push_back(&listener);
    }
    return owner_of_listeners(sockets, surely.empty() ? maybe : surely);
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

Listeners listeners_covering(SocketLister& sockets, const tcp::endpoint& where) {
    auto listeners = sockets.listeners(where.port());
    if (!listeners) return std::nullopt;
    listeners->erase(
        std::remove_if(listeners->begin(), listeners->end(),
                       [&](const ListedSocket& listener) { return covers(listener, where) == coverage::no; }),
        listeners->end());
    return listeners;
}

peer_owner owner_of_connection(SocketLister& sockets, const tcp::endpoint& converter_end,
                               const std::optional<tcp::endpoint>& own_end, const Listeners& covering_when_connecting,
                               handshake made) {
    // What the system would answer with for ends that no socket has any more is the listener that
    // would be handed them now, which says nothing of who took this connection.
    const auto listed = own_end ? sockets.connection(converter_end, *own_end) : std::nullopt;
    if (listed && !listed->listening && listed->holder) return sockets.owner_of(*listed->holder);
    // Nobody is named for the converter's end: the connection has not been accepted yet, or it is
    // closed already (a converter that answered at once, or a program that answered with its own
    // completion and went away with its listener). Only a listener that covered the port when the
    // connection was made can have taken it, and what was seen then decides, with what covers the
    // port by now, where one of them answered at once. A connection made later, or opened by the
    // other end at the same time, may be anybody's: nothing that was seen speaks for it.
    if (made == handshake::made_otherwise) return peer_owner::another_user;
    if (!covering_when_connecting) return peer_owner::unknown;
    const peer_owner seen_before = owner_of_covering(sockets, *covering_when_connecting, converter_end);
    if (seen_before == peer_owner::another_user) return peer_owner::another_user;
    // A connection not accepted yet is its listener's still. While the run's own converter listens,
    // no other user's program can listen where the port's connections go: one that does now took it.
    const Listeners covering_now = listeners_covering(sockets, converter_end);
    const peer_owner seen_now =
        covering_now ? owner_of_covering(sockets, *covering_now, converter_end) : peer_owner::unknown;
    if (seen_now == peer_owner::another_user) return peer_owner::another_user;
    const bool any_seen =
        std::any_of(covering_when_connecting->begin(), covering_when_connecting->end(),
                    [&](const ListedSocket& listener) { return covers(listener, converter_end) != coverage::no; });
    if (any_seen) return seen_before;
    // A listener of the user's own that covers the port now does not speak for a connection made
    // where nothing listened: it may have come just after another user's program took it and went.
    // A converter that came to listen just before the connection was made has taken it by now, and
    // its end has an owner.
    const auto listed_again = own_end ? sockets.connection(converter_end, *own_end) : std::nullopt;
    if (listed_again && !listed_again->listening && listed_again->holder)
        return sockets.owner_of(*listed_again->holder);
    // Nothing listened where the connection went when the run looked, yet something took it, and
    // nothing shows whose it is now: that is a program that came and went unseen, no converter of
    // the user's, which reads the request before it answers. Only where the system names no owner
    // at all (Wine) can nothing be told. Whether it does is the system's: what is listed at the
    // run's own ends by now may be anybody's, once the other end has reset the connection.
    return sockets.names_owners() ? peer_owner::another_user : peer_owner::unknown;
}

peer_owner owner_of_peer(tcp::socket& connection, const tcp::endpoint& converter_end,
                         const Listeners& covering_when_connecting) {
    boost::system::error_code error;
    const auto own_end = connection.local_endpoint(error);
    return owner_of_connection(system_sockets(), converter_end, error ? std::nullopt : std::optional(own_end),
                               covering_when_connecting,
                               how_connection_was_made(static_cast<std::intptr_t>(connection.native_handle())));
}

bool this_users_listener_at(SocketLister& sockets, const tcp::endpoint& where) {
    const auto listeners = listeners_covering(sockets, where);
    if (!listeners) return false;
    return std::any_of(listeners->begin(), listeners->end(), [&](const ListedSocket& listener) {
        return listener.holder && sockets.owner_of(*listener.holder) == peer_owner::this_user;
    });
}

client_owner owner_of_client(SocketLister& sockets, const tcp::endpoint& converter_end,
                             const std::optional<tcp::endpoint>& client_end, bool owners_named) {
    const auto listed = client_end ? sockets.connection(*client_end, converter_end) : std::nullopt;
    if (listed && !listed->listening && listed->holder) {
        switch (sockets.owner_of(*listed->holder)) {
            case peer_owner::this_user:
                return client_owner::this_user;
            case peer_owner::another_user:
                return client_owner::another_user;
            case peer_owner::unknown:
                break;
        }
        return client_owner::not_named;
    }
    // A live client always has an owner where the system names owners at all.
    return owners_named ? client_owner::not_named : client_owner::unseen;
}

client_owner owner_of_accepted_client(const tcp::socket& connection, const tcp::endpoint& converter_end,
                                      bool owners_named) {
    boost::system::error_code error;
    const auto client_end = connection.remote_endpoint(error);
    return owner_of_client(system_sockets(), converter_end, error ? std::nullopt : std::optional(client_end),
                           owners_named);
}

}  // namespace vek
