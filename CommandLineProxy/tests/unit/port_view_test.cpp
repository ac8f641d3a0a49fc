// Decisions about the port over what the system lists: whose a connection is, and whether the port is listened on.
#include "port_sharing/port_view.hpp"

#include <gtest/gtest.h>

#include <map>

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

ListedSocket converter_side(std::optional<socket_holder> holder) {
    ListedSocket socket;
    socket.local = converter_end;
    socket.remote = cli_end;
    socket.holder = holder;
    socket.bound_elsewhere = false;
    return socket;
}

// What the system would list; none for "cannot be asked". The connection may be listed otherwise
// once the listeners have been listed, as when its listener's owner accepts it in between.
class ListedSockets final : public SocketLister {
public:
    ListedSockets(std::optional<ListedSocket> connection, std::optional<std::vector<ListedSocket>> listeners,
                  std::optional<std::optional<ListedSocket>> connection_later = std::nullopt)
        : connection_(std::move(connection)),
          listeners_(std::move(listeners)),
          connection_later_(connection_later.value_or(connection_)) {}

    std::optional<ListedSocket> connection(const tcp::endpoint& local, const tcp::endpoint& remote) override {
        EXPECT_EQ(local, converter_end);
        EXPECT_EQ(remote, cli_end);
        return listener_lists_ == 0 ? connection_ : connection_later_;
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
    int listener_lists() const { return listener_lists_; }

private:
    std::optional<ListedSocket> connection_;
    std::optional<std::vector<ListedSocket>> listeners_;
    std::optional<ListedSocket> connection_later_;
    int listener_lists_ = 0;
};

struct owner_case {
    const char* name;
    std::optional<ListedSocket> connection;
    std::optional<std::vector<ListedSocket>> listeners;
    peer_owner expected;
    // How the connection is listed when it is looked at again, after the listeners; none: as at first.
    std::optional<std::optional<ListedSocket>> connection_later = std::nullopt;
};

TEST(PortView, TheConnectionsOwnerOrElseTheListenerThatCoversThePort) {
    using L = std::vector<ListedSocket>;
    const owner_case cases[] = {
        {"the converter's end is this user's", converter_side(this_user), L{listener("127.0.0.1", another_user)},
         peer_owner::this_user},
        {"the converter's end is another user's", converter_side(another_user), L{listener("127.0.0.1", this_user)},
         peer_owner::another_user},
        {"the system cannot tell whose the end's holder is", converter_side(untold_user), L{listener("127.0.0.1")},
         peer_owner::unknown},
        // Not accepted yet, or what is left of a closed connection: the listener decides.
        {"no owner on the end: this user's listener", converter_side(std::nullopt), L{listener("127.0.0.1")},
         peer_owner::this_user},
        {"no owner on the end: another user's listener", converter_side(std::nullopt),
         L{listener("127.0.0.1", another_user)}, peer_owner::another_user},
        {"no such end listed: another user's listener", std::nullopt, L{listener("0.0.0.0", another_user)},
         peer_owner::another_user},
        {"no owner and no listener: cannot tell", converter_side(std::nullopt), L{}, peer_owner::unknown},
        {"no owner and the listeners cannot be listed", converter_side(std::nullopt), std::nullopt,
         peer_owner::unknown},
        {"a listener without an owner tells nothing", converter_side(std::nullopt),
         L{listener("127.0.0.1", std::nullopt)}, peer_owner::unknown},
        {"listeners that do not cover the port are not asked", converter_side(std::nullopt),
         L{listener("127.0.0.2", another_user), listener("::1", another_user),
           listener("::", another_user, false, true), listener("0.0.0.0", another_user, true),
           listener("127.0.0.1", another_user, false, std::nullopt, 8087), listener("127.0.0.1")},
         peer_owner::this_user},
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
        // Where the system shows no device (the tables), a listener of another user on another address
        // still covers nothing.
        {"may cover it: this user's; another user's on another address does not count", converter_side(std::nullopt),
         L{listener("127.0.0.1", this_user, std::nullopt), listener("192.168.1.5", another_user, std::nullopt)},
         peer_owner::this_user},
        // ...unless one surely covers it.
        {"one surely covers it: the others do not count", converter_side(std::nullopt),
         L{listener("::", another_user, false, std::nullopt), listener("127.0.0.1", this_user, false)},
         peer_owner::this_user},
        {"two surely cover it, one of another user", converter_side(std::nullopt),
         L{listener("127.0.0.1", this_user), listener("0.0.0.0", another_user)}, peer_owner::another_user},
        // The listener's owner accepts the connection and closes the listener before it is listed.
        {"accepted by another user between the looks", converter_side(std::nullopt), L{}, peer_owner::another_user,
         converter_side(another_user)},
        {"accepted by this user between the looks, another user's listener since", converter_side(std::nullopt),
         L{listener("127.0.0.1", another_user)}, peer_owner::this_user, converter_side(this_user)},
        {"gone between the looks", converter_side(std::nullopt), L{listener("127.0.0.1", another_user)},
         peer_owner::another_user, std::optional<ListedSocket>()},
        // None covers the port now: the one that holds the connection has been bound to another device since.
        {"none covers it now: another user's on the port", converter_side(std::nullopt),
         L{listener("0.0.0.0", another_user, true), listener("127.0.0.2", this_user)}, peer_owner::another_user},
        {"none covers it now: all this user's", converter_side(std::nullopt),
         L{listener("127.0.0.1", this_user, true), listener("::1", this_user)}, peer_owner::this_user},
    };
    for (const auto& row : cases) {
        ListedSockets sockets(row.connection, row.listeners, row.connection_later);
        EXPECT_EQ(owner_of_connection(sockets, converter_end, cli_end), row.expected) << row.name;
    }
}

TEST(PortView, AnEndWithAnOwnerIsDecidedWithoutListingTheListeners) {
    ListedSockets sockets(converter_side(this_user), std::vector<ListedSocket>{});
    EXPECT_EQ(owner_of_connection(sockets, converter_end, cli_end), peer_owner::this_user);
    EXPECT_EQ(sockets.listener_lists(), 0);
}

TEST(PortView, WhetherTheConvertersPortIsListenedOn) {
    using L = std::vector<ListedSocket>;
    struct Case {
        const char* name;
        std::optional<L> listeners;
        port_listening expected;
    } const cases[] = {
        {"nothing listens", L{}, port_listening::no},
        {"the listeners cannot be listed", std::nullopt, port_listening::cannot_tell},
        {"127.0.0.1", L{listener("127.0.0.1")}, port_listening::yes},
        {"0.0.0.0", L{listener("0.0.0.0", another_user)}, port_listening::yes},
        {"dual-stack ::", L{listener("::", this_user, false, false)}, port_listening::yes},
        {"IPv4-mapped 127.0.0.1", L{listener("::ffff:127.0.0.1")}, port_listening::yes},
        {"on the loopback device or none", L{listener("127.0.0.1", this_user, false)}, port_listening::yes},
        {"without an owner", L{listener("127.0.0.1", std::nullopt)}, port_listening::yes},
        {"device not shown", L{listener("127.0.0.1", this_user, std::nullopt)}, port_listening::yes},
        {"IPv6-only not shown", L{listener("::", this_user, false, std::nullopt)}, port_listening::yes},
        {"others only",
         L{listener("127.0.0.2"), listener("::1"), listener("::", this_user, false, true),
           listener("0.0.0.0", this_user, true), listener("127.0.0.1", this_user, false, std::nullopt, 8087)},
         port_listening::no},
    };
    for (const auto& row : cases) {
        ListedSockets sockets(std::nullopt, row.listeners);
        EXPECT_EQ(listening_at(sockets, converter_end), row.expected) << row.name;
    }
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
