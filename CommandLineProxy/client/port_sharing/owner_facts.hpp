// What the system was seen to say about the run's connection, or about a client of the converter:
// the facts that owner_rules.hpp decides from, gathered by port_view.hpp.
#pragma once

#include <optional>
#include <vector>

namespace vek {

// Whose a socket is, as far as the system says.
enum class Owner {
    this_user,
    another_user,
    untold,  // no owner named, or one whose user cannot be told (a process that is gone, say)
};

// The table a socket is listed in. A connection is listed in the family of the socket that took
// it: one taken by a dual-stack listener is IPv6 (IPv4-mapped) even where it came from IPv4.
enum class Family { ipv4, ipv6 };

// A listener that would be handed a connection to the converter's port, or may be.
struct CoveringListener {
    Owner owner = Owner::untold;
    Family family = Family::ipv4;
};
// None where the listeners could not be listed.
using CoveringListeners = std::optional<std::vector<CoveringListener>>;

// One look at the other end of a connection.
struct EndLook {
    enum class Seen {
        named,   // a socket that the system names a holder for
        queued,  // live, but held by no program yet: waiting to be accepted by its listener
        closed,  // what is left of a connection its holder has closed
        not_listed,
        not_asked,  // the system could not be asked
    };
    Seen seen = Seen::not_asked;
    Owner holder = Owner::untold;  // named only
    Family family = Family::ipv4;  // named, queued and closed only
};

// How the run's own end of its connection stands, as the system says of its own socket.
struct OwnEnd {
    bool connected = true;  // not reset or closed since it was made
    // The other end has closed its sending side in order (it may still read).
    bool peer_closed = false;
    // Made by a SYN the system sent again, or opened by the other end at the same time; false
    // where the system says it was answered at once, or does not say.
    bool made_otherwise = false;
};

// Everything the decision on the run's connection needs.
struct ConnectionFacts {
    // Whether the system names the owner of a live socket at all.
    bool owners_named = true;
    // The system says the connection was made by a SYN sent again (to whoever listened by then) or
    // opened by the other end at the same time (which needs no listener at all).
    bool made_otherwise = false;
    // The run's own end was still connected when last looked at, after every other look: what was
    // seen at the converter's end was the run's own connection, not a socket planted at its ends
    // once it was gone.
    bool own_end_connected = true;
    // The converter's end before and after the listeners were listed now.
    EndLook first_look;
    EndLook second_look;
    // The listeners that covered the port just before the connection attempt, and now.
    CoveringListeners before;
    CoveringListeners now;
};

// Everything the stand-in converter's decision on a client needs.
struct ClientFacts {
    bool owners_named = true;
    EndLook client;  // the client's end of the connection
    // The converter's own end of it was still connected, and the client had not closed its side
    // (no run of the CLI's does before it has its answer), when last looked at, after the look at
    // the client's end: what was seen there was this client, not another connection made between
    // the same ends once this one was reset or closed.
    bool connection_live = true;
};

}  // namespace vek
