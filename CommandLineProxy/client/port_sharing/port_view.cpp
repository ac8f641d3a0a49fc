// Reading the system's list of sockets: which listener covers an address, and the facts about a
// connection gathered in the order the rules rely on.
#include "port_sharing/port_view.hpp"

#include <algorithm>

namespace vek {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::tcp;

// Whether a listener's address takes connections to `where`, device aside.
Coverage address_covers(const ListedSocket& listener, const address& where) {
    const address bound = unmapped(listener.local.address());
    if (bound == where) return Coverage::yes;
    if (!bound.is_unspecified()) return Coverage::no;
    if (bound.is_v4()) return where.is_v4() ? Coverage::yes : Coverage::no;
    // "::" takes IPv4 connections too, unless it was told to take IPv6 ones only.
    if (where.is_v6()) return Coverage::yes;
    if (!listener.ipv6_only) return Coverage::maybe;
    return *listener.ipv6_only ? Coverage::no : Coverage::yes;
}

Family family_of(const ListedSocket& socket) { return socket.local.address().is_v4() ? Family::ipv4 : Family::ipv6; }

Owner owner_of_holder(SocketLister& sockets, const std::optional<SocketHolder>& holder) {
    return holder ? sockets.owner_of(*holder) : Owner::untold;
}

// What one answer says of the other end of a connection. Where no socket has the ends asked for,
// the system may answer with the listener that would be handed them now, which is not the
// connection. Nor is a socket that is still asking for a connection from those ends: the other end
// of a connection that has been made has had its answer, so that is a newer one, made from ends
// that the connection asked about no longer holds.
EndLook look_of(SocketLister& sockets, const Lookup& lookup) {
    EndLook look;
    if (!lookup.asked) return look;
    look.seen = EndLook::Seen::not_listed;
    if (!lookup.found || lookup.found->state == SocketState::listening || lookup.found->state == SocketState::opening)
        return look;
    const ListedSocket& found = *lookup.found;
    look.family = family_of(found);
    if (found.holder) {
        look.seen = EndLook::Seen::named;
        look.holder = sockets.owner_of(*found.holder);
    } else {
        look.seen = found.state == SocketState::closing ? EndLook::Seen::closed : EndLook::Seen::queued;
    }
    return look;
}

}  // namespace

address unmapped(const address& any) {
    if (any.is_v6() && any.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, any.to_v6());
    }
    return any;
}

bool same_end(const tcp::endpoint& a, const tcp::endpoint& b) {
    return a.port() == b.port() && unmapped(a.address()) == unmapped(b.address());
}

std::optional<ListedSocket> connection_among(const std::vector<ListedSocket>& sockets, const SocketEnds& wanted) {
    std::optional<ListedSocket> match;
    for (const ListedSocket& listed : sockets) {
        if (listed.state == SocketState::listening || !same_end(listed.local, wanted.local) ||
            !same_end(listed.remote, wanted.remote))
            continue;
        if (!match || listed.state == SocketState::live) match = listed;
    }
    return match;
}

Coverage covers(const ListedSocket& listener, const tcp::endpoint& where) {
    if (listener.state != SocketState::listening || listener.local.port() != where.port()) return Coverage::no;
    const Coverage by_address = address_covers(listener, unmapped(where.address()));
    if (by_address == Coverage::no) return Coverage::no;
    if (!listener.bound_elsewhere.has_value()) return Coverage::maybe;
    return *listener.bound_elsewhere ? Coverage::no : by_address;
}

CoveringListeners look_at_listeners(SocketLister& sockets, const tcp::endpoint& where) {
    const auto listeners = sockets.listeners(where.port());
    if (!listeners) return std::nullopt;
    std::vector<CoveringListener> covering;
    for (const ListedSocket& listener : *listeners) {
        if (covers(listener, where) == Coverage::no) continue;
        covering.push_back({owner_of_holder(sockets, listener.holder), family_of(listener)});
    }
    return covering;
}

ConnectionFacts gather_connection_facts(SocketLister& sockets, std::intptr_t native_handle,
                                        const tcp::endpoint& converter_end, const std::optional<tcp::endpoint>& own_end,
                                        CoveringListeners seen_before) {
    ConnectionFacts facts;
    facts.owners_named = sockets.names_owners();
    facts.before = std::move(seen_before);
    if (!own_end) {
        // A socket whose own end cannot be read any more is no connection.
        facts.own_end_connected = false;
        return facts;
    }
    const SocketEnds converter_side{converter_end, *own_end};
    facts.first_look = look_of(sockets, sockets.connection(converter_side));
    facts.now = look_at_listeners(sockets, converter_end);
    facts.second_look = look_of(sockets, sockets.connection(converter_side));
    // Last: a connection still connected now was the run's own at every look before.
    const OwnEnd own = sockets.own_end(native_handle, {*own_end, converter_end});
    facts.own_end_connected = own.connected;
    facts.made_otherwise = own.made_otherwise;
    return facts;
}

ConnectionFacts gather_connection_facts(tcp::socket& connection, const tcp::endpoint& converter_end,
                                        CoveringListeners seen_before) {
    boost::system::error_code error;
    const auto own_end = connection.local_endpoint(error);
    return gather_connection_facts(system_sockets(), static_cast<std::intptr_t>(connection.native_handle()),
                                   converter_end, error ? std::nullopt : std::optional(own_end),
                                   std::move(seen_before));
}

std::vector<ClientFacts> gather_client_facts(SocketLister& sockets, const tcp::endpoint& converter_end,
                                             const std::vector<AcceptedClient>& clients) {
    const bool owners_named = sockets.names_owners();
    std::vector<SocketEnds> wanted;
    for (const AcceptedClient& client : clients) {
        if (client.client_end) wanted.push_back({*client.client_end, converter_end});
    }
    const std::vector<Lookup> found = wanted.empty() ? std::vector<Lookup>{} : sockets.connections(wanted);
    std::vector<ClientFacts> facts;
    auto next = found.begin();
    for (const AcceptedClient& client : clients) {
        ClientFacts seen;
        seen.owners_named = owners_named;
        if (client.client_end && next != found.end()) {
            seen.client = look_of(sockets, *next++);
        } else {
            // A client whose end cannot be read any more has reset its connection.
            seen.client.seen = EndLook::Seen::not_listed;
            seen.connection_live = false;
        }
        facts.push_back(seen);
    }
    // Last: a connection still connected now was this client's at the look before.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (!clients[i].client_end) continue;
        const OwnEnd own = sockets.own_end(clients[i].native_handle, {converter_end, *clients[i].client_end});
        facts[i].connection_live = own.connected && !own.peer_closed;
    }
    return facts;
}

ClientFacts gather_client_facts(tcp::socket& accepted, const tcp::endpoint& converter_end) {
    boost::system::error_code error;
    const auto client_end = accepted.remote_endpoint(error);
    const AcceptedClient client{static_cast<std::intptr_t>(accepted.native_handle()),
                                error ? std::nullopt : std::optional(client_end)};
    return gather_client_facts(system_sockets(), converter_end, {client}).front();
}

bool this_users_listener_at(SocketLister& sockets, const tcp::endpoint& where) {
    const auto listeners = look_at_listeners(sockets, where);
    return listeners && std::any_of(listeners->begin(), listeners->end(), [](const CoveringListener& listener) {
               return listener.owner == Owner::this_user;
           });
}

}  // namespace vek
