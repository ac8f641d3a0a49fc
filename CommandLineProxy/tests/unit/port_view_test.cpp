// Decisions about the port over what the system lists: whose a connection is, and whether the port is listened on.
#include "port_sharing/port_view.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace vek {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

const tcp::endpoint converter_end(make_address("127.0.0.1"), 8086);
const tcp::endpoint cli_end(make_address("127.0.0.1"), 41668);
const tcp::endpoint unspecified_remote;

constexpr socket_holder this_user = 1000;
constexpr socket_holder another_user = 1001;
constexpr socket_holder untold_user = 1002;

ListedSocket listener(const char* address, std::optional<socket_holder> holder = this_user,
                      std::optional<bool> bound_elsewhere = false, std::optional<bool> ipv6_only = std::nullopt,
                      unsigned short port = 8086) {
    ListedSocket socket;
    socket.local = tcp::endpoint(make_address(address), port);
    socket.remote = unspecified_remote;
    socket.listening = true;
    socket.holder = holder;
    socket.bound_elsewhere = bound_elsewhere;
    socket.ipv6_only = ipv6_only;
    return socket;
}

// One end of the connection from the CLI to the converter.
ListedSocket connection_end(const tcp::endpoint& local, const tcp::endpoint& remote,
                            std::optional<socket_holder> holder) {
    ListedSocket socket;
    socket.local = local;
    socket.remote = remote;
    socket.holder = holder;
    socket.bound_elsewhere = false;
    return socket;
}

ListedSocket converter_side(std::optional<socket_holder> holder) {
    return connection_end(converter_end, cli_end, holder);
}

// The run's own end of the connection, as a system that names owners lists it.
ListedSocket cli_side(std::optional<socket_holder> holder = this_user) {
    return connection_end(cli_end, converter_end, holder);
}

// What the system would list; none for "cannot be asked".
class ListedSockets final : public SocketLister {
public:
    ListedSockets(std::optional<ListedSocket> connection, std::optional<std::vector<ListedSocket>> listeners,
                  std::optional<ListedSocket> cli_side = vek::cli_side(),
                  std::optional<std::optional<ListedSocket>> connection_later = std::nullopt)
        : connection_(std::move(connection)),
          listeners_(std::move(listeners)),
          cli_side_(std::move(cli_side)),
          connection_later_(std::move(connection_later)) {}

    // The converter's side for any ends but the run's own: `connection_later`, where given, once the
    // port has been listed.
    std::optional<ListedSocket> connection(const tcp::endpoint& local, const tcp::endpoint& remote) override {
        if (!asked_for_) asked_for_ = {local, remote};
        if (local == cli_end && remote == converter_end) return cli_side_;
        return connection_later_ && listener_lists_ > 0 ? *connection_later_ : connection_;
    }
    std::optional<std::vector<ListedSocket>> listeners(std::uint16_t port) override {
        EXPECT_EQ(port, 8086);
        ++listener_lists_;
        return listeners_;
    }
    peer_owner owner_of(socket_holder holder) override {
        static const std::map<socket_holder, peer_owner> owners = {{this_user, peer_owner::this_user},
                                                                   {another_user, peer_owner::another_user}};
        const auto known = owners.find(holder);
        return known == owners.end() ? peer_owner::unknown : known->second;
    }
    bool names_owners() override { return names_owners_; }
    void name_no_owners() { names_owners_ = false; }
    int listener_lists() const { return listener_lists_; }
    // The ends the connection was first looked up by: its own end, then its other end.
    std::optional<std::pair<tcp::endpoint, tcp::endpoint>> asked_for() const { return asked_for_; }

private:
    std::optional<ListedSocket> connection_;
    std::optional<std::vector<ListedSocket>> listeners_;
    std::optional<ListedSocket> cli_side_;
    std::optional<std::optional<ListedSocket>> connection_later_;
    bool names_owners_ = true;
    std::optional<std::pair<tcp::endpoint, tcp::endpoint>> asked_for_;
    int listener_lists_ = 0;
};

using L = std::vector<ListedSocket>;

struct owner_case {
    const char* name;
    std::optional<ListedSocket> connection;
    Listeners when_connecting;  // the listeners that covered the port just before the connection was made
    peer_owner expected;
    handshake made = handshake::answered_at_once;
    Listeners now = L{};  // what listens when the run looks at its connection
    std::optional<ListedSocket> own_end = cli_side();
    // The converter's side as listed once the port has been listed, where it changed meanwhile.
    std::optional<std::optional<ListedSocket>> connection_later = std::nullopt;
    bool names_owners = true;  // false: as Wine, which names no owner for any socket
};

TEST(PortView, TheConnectionsOwnerOrElseTheListenersSeenWhenConnecting) {
    const owner_case cases[] = {
        {"the converter's end is this user's", converter_side(this_user), L{listener("127.0.0.1", another_user)},
         peer_owner::this_user},
        {"the converter's end is another user's", converter_side(another_user), L{listener("127.0.0.1", this_user)},
         peer_owner::another_user},
        {"the system cannot tell whose the end's holder is", converter_side(untold_user), L{listener("127.0.0.1")},
         peer_owner::unknown},
        // Not accepted yet, or what is left of a closed connection: the listener seen decides.
        {"no owner on the end: this user's listener", converter_side(std::nullopt), L{listener("127.0.0.1")},
         peer_owner::this_user},
        {"no owner on the end: another user's listener", converter_side(std::nullopt),
         L{listener("127.0.0.1", another_user)}, peer_owner::another_user},
        // Answered with a completion, then gone with its listener before the run looked.
        {"gone with its listener: another user's was seen", std::nullopt, L{listener("0.0.0.0", another_user)},
         peer_owner::another_user},
        {"gone with its listener: this user's was seen", std::nullopt, L{listener("127.0.0.1", this_user)},
         peer_owner::this_user},
        // The system's answer for ends that no socket has is the listener that would take them now.
        {"a listener listed for the end is not the connection's", listener("127.0.0.1", this_user),
         L{listener("127.0.0.1", another_user)}, peer_owner::another_user},
        // Nothing listened where the connection went when the run looked, and nothing of the user's
        // does now: a program came and went unseen, where the system names owners.
        {"no owner and nothing listened before or now: taken unseen", converter_side(std::nullopt), L{},
         peer_owner::another_user},
        {"gone, nothing listened before or now: taken unseen", std::nullopt, L{}, peer_owner::another_user},
        {"nothing listened before, and the listeners cannot be listed now", std::nullopt, L{}, peer_owner::another_user,
         handshake::answered_at_once, std::nullopt},
        {"nothing listened before, and the system names no owner (Wine)", std::nullopt,
         L{listener("127.0.0.2", std::nullopt)}, peer_owner::unknown, handshake::answered_at_once, L{},
         cli_side(std::nullopt), std::nullopt, false},
        // Once the other end has reset the connection, the run's own ends may be anybody's: what is
        // listed there says nothing of whether the system names owners.
        {"nothing listened before; the run's own end gone", std::nullopt, L{}, peer_owner::another_user,
         handshake::answered_at_once, L{}, std::nullopt},
        {"nothing listened before; a socket of nobody's at the run's own ends", std::nullopt, L{},
         peer_owner::another_user, handshake::answered_at_once, L{}, cli_side(std::nullopt)},
        // Another user's program may have taken it and gone just before the user's converter came.
        {"nothing listened before; the user's converter listens now", std::nullopt, L{}, peer_owner::another_user,
         handshake::answered_at_once, L{listener("127.0.0.1")}},
        {"nothing listened before; the user's converter listens now and has taken it", converter_side(std::nullopt),
         L{}, peer_owner::this_user, handshake::answered_at_once, L{listener("127.0.0.1")}, cli_side(),
         converter_side(this_user)},
        // It came to listen just before the connection was made, and took it and stopped listening
        // while the port was listed.
        {"nothing listened before or now; the user's converter took it meanwhile", converter_side(std::nullopt), L{},
         peer_owner::this_user, handshake::answered_at_once, L{}, cli_side(), converter_side(this_user)},
        {"nothing listened before or now; another user's program took it meanwhile", converter_side(std::nullopt), L{},
         peer_owner::another_user, handshake::answered_at_once, L{}, cli_side(), converter_side(another_user)},
        // Not accepted yet, the connection is its listener's still: while the user's converter
        // listens, no other user's program can listen where the port's connections go.
        {"another user's listener covers the port now", converter_side(std::nullopt), L{listener("127.0.0.1")},
         peer_owner::another_user, handshake::answered_at_once, L{listener("0.0.0.0", another_user)}},
        {"nothing listened before; another user's listener covers the port now", converter_side(std::nullopt), L{},
         peer_owner::another_user, handshake::answered_at_once, L{listener("::", another_user, false, false)}},
        {"another user's listener elsewhere now does not count", converter_side(std::nullopt), L{listener("127.0.0.1")},
         peer_owner::this_user, handshake::answered_at_once,
         L{listener("127.0.0.2", another_user), listener("127.0.0.1")}},
        {"no owner and the listeners could not be listed", converter_side(std::nullopt), std::nullopt,
         peer_owner::unknown},
        {"a listener without an owner tells nothing", converter_side(std::nullopt),
         L{listener("127.0.0.1", std::nullopt)}, peer_owner::unknown},
        // Only where it would have been handed the connection: a neighbour elsewhere is never blamed.
        {"listeners that do not cover the port do not count", std::nullopt,
         L{listener("127.0.0.2", another_user), listener("::1", another_user),
           listener("::", another_user, false, true), listener("0.0.0.0", another_user, true),
           listener("127.0.0.1", another_user, false, std::nullopt, 8087), listener("127.0.0.1")},
         peer_owner::this_user},
        {"only another user's listener elsewhere: taken unseen", std::nullopt, L{listener("127.0.0.2", another_user)},
         peer_owner::another_user},
        {"dual-stack listener of another user", converter_side(std::nullopt),
         L{listener("::", another_user, false, false)}, peer_owner::another_user},
        {"IPv4-mapped loopback listener of another user", converter_side(std::nullopt),
         L{listener("::ffff:127.0.0.1", another_user)}, peer_owner::another_user},
        // Where the system does not show a device or IPv6-only, a listener that may cover the port counts...
        {"only listeners that may cover it: another user's among them", converter_side(std::nullopt),
         L{listener("::", another_user, false, std::nullopt), listener("0.0.0.0", this_user, std::nullopt)},
         peer_owner::another_user},
        {"only listeners that may cover it: all this user's", converter_side(std::nullopt),
         L{listener("::", this_user, false, std::nullopt), listener("127.0.0.1", this_user, std::nullopt)},
         peer_owner::this_user},
        {"may cover it: this user's; another user's on another address does not count", converter_side(std::nullopt),
         L{listener("127.0.0.1", this_user, std::nullopt), listener("192.168.1.5", another_user, std::nullopt)},
         peer_owner::this_user},
        // ...unless one surely covers it.
        {"one surely covers it: the others do not count", converter_side(std::nullopt),
         L{listener("::", another_user, false, std::nullopt), listener("127.0.0.1", this_user, false)},
         peer_owner::this_user},
        {"two surely cover it, one of another user", converter_side(std::nullopt),
         L{listener("127.0.0.1", this_user), listener("0.0.0.0", another_user)}, peer_owner::another_user},
        // Made by a SYN sent again, or opened by the other end at the same time: what was seen
        // before does not speak for it, and only an owner named for its end does.
        {"made otherwise, gone: nothing seen speaks for it", std::nullopt, L{listener("127.0.0.1")},
         peer_owner::another_user, handshake::made_otherwise},
        {"made otherwise, not accepted yet", converter_side(std::nullopt), L{listener("127.0.0.1")},
         peer_owner::another_user, handshake::made_otherwise},
        {"made otherwise, this user's end", converter_side(this_user), L{listener("127.0.0.1", another_user)},
         peer_owner::this_user, handshake::made_otherwise},
        {"made otherwise, the listeners could not be listed", std::nullopt, std::nullopt, peer_owner::another_user,
         handshake::made_otherwise},
        // Where the system does not say how it was made (Windows), what was seen decides.
        {"how it was made untold", std::nullopt, L{listener("127.0.0.1")}, peer_owner::this_user, handshake::untold},
    };
    for (const auto& row : cases) {
        ListedSockets sockets(row.connection, row.now, row.own_end, row.connection_later);
        if (!row.names_owners) sockets.name_no_owners();
        EXPECT_EQ(owner_of_connection(sockets, converter_end, cli_end, row.when_connecting, row.made), row.expected)
            << row.name;
        EXPECT_EQ(sockets.asked_for(), std::make_pair(converter_end, cli_end)) << row.name;
        // A connection whose owner is named costs no listing of the port.
        if (row.connection && !row.connection->listening && row.connection->holder)
            EXPECT_EQ(sockets.listener_lists(), 0) << row.name;
    }
}

TEST(PortView, WithoutItsOwnEndTheConnectionIsDecidedByWhatWasSeen) {
    ListedSockets sockets(converter_side(this_user), L{});
    EXPECT_EQ(owner_of_connection(sockets, converter_end, std::nullopt, L{listener("127.0.0.1", another_user)},
                                  handshake::answered_at_once),
              peer_owner::another_user);
    EXPECT_EQ(owner_of_connection(sockets, converter_end, std::nullopt, L{listener("127.0.0.1")},
                                  handshake::answered_at_once),
              peer_owner::this_user);
    EXPECT_EQ(owner_of_connection(sockets, converter_end, std::nullopt, L{}, handshake::answered_at_once),
              peer_owner::another_user)
        << "nothing was seen, and nothing can be looked up";
    sockets.name_no_owners();
    EXPECT_EQ(owner_of_connection(sockets, converter_end, std::nullopt, L{}, handshake::answered_at_once),
              peer_owner::unknown)
        << "a system that names no owners can tell nothing";
    EXPECT_EQ(sockets.asked_for(), std::nullopt) << "nothing to look the connection up by";
}

TEST(PortView, TheListenersSeenWhenConnectingAreThoseThatCoverThePort) {
    ListedSockets sockets(std::nullopt, L{listener("127.0.0.2", another_user), listener("::1", another_user),
                                          listener("0.0.0.0", another_user, true), listener("127.0.0.1"),
                                          listener("::", another_user, false, std::nullopt)});
    const Listeners covering = listeners_covering(sockets, converter_end);
    ASSERT_TRUE(covering);
    ASSERT_EQ(covering->size(), 2u);
    EXPECT_EQ((*covering)[0].local.address(), make_address("127.0.0.1"));
    EXPECT_EQ((*covering)[1].local.address(), make_address("::"));
    ListedSockets unlisted(std::nullopt, std::nullopt);
    EXPECT_EQ(listeners_covering(unlisted, converter_end), std::nullopt);
}

// Only the run's own converter is a reason to hold the turn at the end.
TEST(PortView, WhetherThisUsersListenerCoversTheConvertersPort) {
    struct Case {
        const char* name;
        std::optional<L> listeners;
        bool expected;
    } const cases[] = {
        {"nothing listens", L{}, false},
        {"the listeners cannot be listed", std::nullopt, false},
        {"127.0.0.1", L{listener("127.0.0.1")}, true},
        {"another user's on 0.0.0.0", L{listener("0.0.0.0", another_user)}, false},
        {"another user's and this user's", L{listener("127.0.0.1", another_user), listener("0.0.0.0")}, true},
        {"dual-stack ::", L{listener("::", this_user, false, false)}, true},
        {"IPv4-mapped 127.0.0.1", L{listener("::ffff:127.0.0.1")}, true},
        {"without an owner", L{listener("127.0.0.1", std::nullopt)}, false},
        {"whose owner cannot be told", L{listener("127.0.0.1", untold_user)}, false},
        {"device not shown", L{listener("127.0.0.1", this_user, std::nullopt)}, true},
        {"IPv6-only not shown", L{listener("::", this_user, false, std::nullopt)}, true},
        {"this user's elsewhere only",
         L{listener("127.0.0.2"), listener("::1"), listener("::", this_user, false, true),
           listener("0.0.0.0", this_user, true), listener("127.0.0.1", this_user, false, std::nullopt, 8087)},
         false},
    };
    for (const auto& row : cases) {
        ListedSockets sockets(std::nullopt, row.listeners);
        EXPECT_EQ(this_users_listener_at(sockets, converter_end), row.expected) << row.name;
    }
}

// The converter's side: only a client the system names as this user's program is served, or any
// where the system names no owner at all.
TEST(PortView, WhoAClientOfTheConverterIs) {
    const auto client_side = [](std::optional<socket_holder> holder) {
        return connection_end(cli_end, converter_end, holder);
    };
    struct Case {
        const char* name;
        std::optional<ListedSocket> client;
        bool owners_named;  // the system was seen naming the converter's own listener as its user's
        client_owner expected;
    } const cases[] = {
        {"this user's", client_side(this_user), true, client_owner::this_user},
        {"another user's", client_side(another_user), true, client_owner::another_user},
        {"whose holder cannot be told", client_side(untold_user), true, client_owner::not_named},
        // Closed at once after its request: what is left of it is nobody's.
        {"gone, what is left of it has no owner", client_side(std::nullopt), true, client_owner::not_named},
        {"gone, nothing left of it", std::nullopt, true, client_owner::not_named},
        {"a listener listed for its ends is not the client", listener("127.0.0.1"), true, client_owner::not_named},
        // Wine lists no owner for any socket, the converter's own included.
        {"no owner anywhere", client_side(std::nullopt), false, client_owner::unseen},
        {"the system cannot be asked", std::nullopt, false, client_owner::unseen},
        {"a named owner counts however the listener was seen", client_side(another_user), false,
         client_owner::another_user},
    };
    for (const auto& row : cases) {
        ListedSockets sockets(row.client, L{listener("127.0.0.1")}, row.client);
        EXPECT_EQ(owner_of_client(sockets, converter_end, cli_end, row.owners_named), row.expected) << row.name;
        EXPECT_EQ(sockets.asked_for(), std::make_pair(cli_end, converter_end)) << row.name;
        // A flood of clients must not cost a listing of the port each.
        EXPECT_EQ(sockets.listener_lists(), 0) << row.name;
    }
    ListedSockets reset(std::nullopt, L{listener("127.0.0.1")});
    EXPECT_EQ(owner_of_client(reset, converter_end, std::nullopt, true), client_owner::not_named)
        << "a client whose end cannot be read any more";
}

TEST(PortView, AConnectionIsNeverTakenForAListenerNorAListenerForAConnection) {
    ListedSocket connected = converter_side(this_user);
    connected.local = tcp::endpoint(make_address("0.0.0.0"), 8086);
    EXPECT_EQ(covers(connected, converter_end), coverage::no) << "a connection is no listener";
    ListedSocket listening = listener("127.0.0.1");
    listening.remote = cli_end;
    EXPECT_EQ(connection_among({listening}, converter_end, cli_end), std::nullopt);
}

TEST(PortView, ALiveConnectionComesBeforeWhatIsLeftOfAnEarlierOne) {
    ListedSocket left_over = converter_side(std::nullopt);
    ListedSocket live = converter_side(another_user);
    ListedSocket elsewhere = converter_side(this_user);
    elsewhere.remote = tcp::endpoint(make_address("127.0.0.1"), 41669);
    for (const auto& sockets : {std::vector<ListedSocket>{left_over, live, elsewhere},
                                std::vector<ListedSocket>{elsewhere, live, left_over}}) {
        const auto found = connection_among(sockets, converter_end, cli_end);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->holder, another_user);
    }
    const auto only_left_over = connection_among({elsewhere, left_over}, converter_end, cli_end);
    ASSERT_TRUE(only_left_over);
    EXPECT_EQ(only_left_over->holder, std::nullopt);
    // A dual-stack listener's connection is listed with IPv4-mapped addresses.
    ListedSocket mapped = converter_side(this_user);
    mapped.local = tcp::endpoint(make_address("::ffff:127.0.0.1"), 8086);
    mapped.remote = tcp::endpoint(make_address("::ffff:127.0.0.1"), 41668);
    EXPECT_TRUE(connection_among({mapped}, converter_end, cli_end));
}

}  // namespace
}  // namespace vek
