// The port view asked of the running Linux kernel, for real loopback sockets of this process.
#include "port_sharing/owner_rules.hpp"
#include "port_sharing/port_view.hpp"
#include "port_sharing/port_view_linux.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <cstring>

#include "open_descriptors.hpp"

namespace vek {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

struct ListenerOptions {
    const char* address = "127.0.0.1";
    bool defer_accept = false;       // accept() waits for the client's first bytes
    bool bound_to_loopback = false;  // SO_BINDTODEVICE "lo"
    const char* client_address = "127.0.0.1";
};

// A listener of this process on a port of its own, and a connection from 127.0.0.1 to it that the
// listener has not accepted yet, as a converter that is slow to accept.
class Connection {
public:
    explicit Connection(const ListenerOptions& options) {
        const tcp::endpoint where(make_address(options.address), 0);
        listener_.open(where.protocol());
        // A dual-stack listener takes IPv4 connections too; the system lists them as IPv6.
        if (where.address().is_v6()) listener_.set_option(boost::asio::ip::v6_only(false));
        if (options.bound_to_loopback &&
            setsockopt(listener_.native_handle(), SOL_SOCKET, SO_BINDTODEVICE, "lo", 3) != 0) {
            throw std::runtime_error(std::string("SO_BINDTODEVICE: ") + std::strerror(errno));
        }
        const int seconds = 5;
        if (options.defer_accept) {
            setsockopt(listener_.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
        }
        listener_.bind(where);
        listener_.listen();
        client_.connect(tcp::endpoint(make_address(options.client_address), listener_.local_endpoint().port()));
    }
    tcp::socket& client() { return client_; }
    tcp::socket& accepted() { return accepted_; }
    tcp::endpoint cli_end() const { return client_.local_endpoint(); }
    tcp::endpoint converter_end() const { return client_.remote_endpoint(); }
    std::uint16_t port() const { return listener_.local_endpoint().port(); }
    // Accepts the connection (it must have sent something, where accepting waits for that).
    void accept() { accepted_ = listener_.accept(); }
    void close_listener() { listener_.close(); }
    void close_client() { client_.close(); }
    void reset_accepted() {
        accepted_.set_option(boost::asio::socket_base::linger(true, 0));
        accepted_.close();
    }

private:
    boost::asio::io_context io_;
    tcp::acceptor listener_{io_};
    tcp::socket client_{io_};
    tcp::socket accepted_{io_};
};

// The listeners on `port` by both ways of asking, once each.
std::vector<std::vector<ListedSocket>> listeners_both_ways(std::uint16_t port) {
    const auto from_the_kernel = listeners_from_the_kernel(port);
    const auto from_the_tables = listeners_from_the_tables(port);
    EXPECT_TRUE(from_the_kernel);
    EXPECT_TRUE(from_the_tables);
    return {from_the_kernel.value_or(std::vector<ListedSocket>{}),
            from_the_tables.value_or(std::vector<ListedSocket>{})};
}

std::optional<ListedSocket> connection_in_the_tables(const tcp::endpoint& local, const tcp::endpoint& remote) {
    const auto sockets = sockets_from_the_tables(local.port());
    if (!sockets) return std::nullopt;
    return connection_among(*sockets, {local, remote});
}

std::optional<ListedSocket> connection_in_the_kernel(const tcp::endpoint& local, const tcp::endpoint& remote) {
    const Lookup lookup = connection_from_the_kernel({local, remote});
    EXPECT_TRUE(lookup.asked);
    return lookup.found;
}

// The CLI's decision on its own connection, the listeners looked at before connecting as given.
ConnectionVerdict decision_on(tcp::socket& client, const tcp::endpoint& converter_end, CoveringListeners seen_before) {
    return decide(gather_connection_facts(client, converter_end, std::move(seen_before)));
}

ClientFacts facts_of_client(tcp::socket& accepted, const tcp::endpoint& converter_end) {
    return gather_client_facts(accepted, converter_end);
}

TEST(PortViewLinux, ThisUsersListenerAndItsConnectionInEitherAddressFamilyByEitherWay) {
    for (const char* address : {"127.0.0.1", "::"}) {
        SCOPED_TRACE(address);
        std::unique_ptr<Connection> connection;
        try {
            connection = std::make_unique<Connection>(ListenerOptions{address});
        } catch (const boost::system::system_error& no_ipv6) {
            GTEST_SKIP() << "no dual-stack listener here: " << no_ipv6.what();
        }
        const auto converter_end = connection->converter_end();
        const auto cli_end = connection->cli_end();
        // The table a connection is listed in is that of the listener that took it.
        const bool listed_as_ipv6 = std::string(address) == "::";
        for (const auto& listeners : listeners_both_ways(connection->port())) {
            ASSERT_EQ(listeners.size(), 1u);
            EXPECT_EQ(listeners[0].holder, geteuid());
            EXPECT_EQ(listeners[0].local.address(), make_address(address));
            EXPECT_NE(covers(listeners[0], converter_end), Coverage::no);
        }
        // Only the kernel says whether a listener on :: takes IPv4, and that it is bound to no device.
        const auto listed = listeners_from_the_kernel(connection->port());
        ASSERT_TRUE(listed && listed->size() == 1);
        EXPECT_EQ(listed->front().bound_elsewhere, false);
        EXPECT_EQ(listed->front().ipv6_only, listed_as_ipv6 ? std::optional<bool>(false) : std::nullopt);
        EXPECT_EQ(covers(listed->front(), converter_end), Coverage::yes);

        // Not accepted yet: listed live, without an owner, in its listener's table.
        for (const auto& waiting :
             {connection_in_the_kernel(converter_end, cli_end), connection_in_the_tables(converter_end, cli_end)}) {
            ASSERT_TRUE(waiting);
            EXPECT_EQ(waiting->holder, std::nullopt);
            EXPECT_EQ(waiting->state, SocketState::live);
            EXPECT_EQ(waiting->local.address().is_v6(), listed_as_ipv6);
        }
        // Nothing seen before connecting: queued at the user's own listener, it is sent all the same.
        const auto waiting =
            gather_connection_facts(connection->client(), converter_end, std::vector<CoveringListener>{});
        EXPECT_EQ(waiting.first_look.seen, EndLook::Seen::queued);
        EXPECT_EQ(waiting.second_look.seen, EndLook::Seen::queued);
        EXPECT_EQ(waiting.first_look.family, listed_as_ipv6 ? Family::ipv6 : Family::ipv4);
        EXPECT_TRUE(waiting.own_end_connected);
        EXPECT_FALSE(waiting.made_otherwise);
        EXPECT_EQ(decide(waiting), ConnectionVerdict::send);
        connection->accept();
        for (const auto& accepted :
             {connection_in_the_kernel(converter_end, cli_end), connection_in_the_tables(converter_end, cli_end)}) {
            ASSERT_TRUE(accepted);
            EXPECT_EQ(accepted->holder, geteuid());
        }
        EXPECT_EQ(decision_on(connection->client(), converter_end, std::nullopt), ConnectionVerdict::send);
        EXPECT_EQ(decide(facts_of_client(connection->accepted(), converter_end)), ClientVerdict::serve);
        EXPECT_TRUE(this_users_listener_at(system_sockets(), converter_end));
        connection->close_listener();
        EXPECT_FALSE(this_users_listener_at(system_sockets(), converter_end));
        // A socket that does not exist is listed nowhere, and the kernel says so.
        const tcp::endpoint elsewhere(converter_end.address(), static_cast<unsigned short>(cli_end.port() ^ 1));
        EXPECT_EQ(connection_in_the_kernel(elsewhere, cli_end), std::nullopt);
        EXPECT_EQ(connection_in_the_tables(elsewhere, cli_end), std::nullopt);
    }
}

// The kernel lists a connection waiting under TCP_DEFER_ACCEPT as uid 0 and the tables as its
// listener's uid: without an inode, neither is taken for an owner.
TEST(PortViewLinux, AConnectionWaitingForItsFirstBytesHasNoOwnerOfItsOwn) {
    Connection connection({"127.0.0.1", true});
    const auto converter_end = connection.converter_end();
    const auto cli_end = connection.cli_end();
    for (const auto& waiting :
         {connection_in_the_kernel(converter_end, cli_end), connection_in_the_tables(converter_end, cli_end)}) {
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->holder, std::nullopt);
        EXPECT_EQ(waiting->state, SocketState::live);
    }
    EXPECT_EQ(decision_on(connection.client(), converter_end, look_at_listeners(system_sockets(), converter_end)),
              ConnectionVerdict::send);
}

// The converter's side: a client that is gone by the time it is looked at is no run of the user's.
TEST(PortViewLinux, AClientThatIsGoneIsNamedByNobody) {
    Connection connection({"127.0.0.1"});
    const auto converter_end = connection.converter_end();
    connection.accept();
    EXPECT_EQ(decide(facts_of_client(connection.accepted(), converter_end)), ClientVerdict::serve);
    connection.close_client();
    const ClientFacts gone = facts_of_client(connection.accepted(), converter_end);
    EXPECT_EQ(gone.client.seen, EndLook::Seen::closed);
    EXPECT_EQ(decide(gone), ClientVerdict::turn_away);
}

// The run's own end once the other end has reset it: no longer connected.
TEST(PortViewLinux, AResetConnectionIsNoLongerConnected) {
    Connection connection({"127.0.0.1"});
    connection.accept();
    const auto cli_end = connection.cli_end();
    const auto converter_end = connection.converter_end();
    connection.reset_accepted();
    connection.client().wait(tcp::socket::wait_error);
    const auto facts = gather_connection_facts(system_sockets(), connection.client().native_handle(), converter_end,
                                               cli_end, std::vector<CoveringListener>{});
    EXPECT_FALSE(facts.own_end_connected);
    EXPECT_EQ(decide(facts), ConnectionVerdict::refuse);
}

// Found by the kernel's exact lookup, which passes over sockets bound to a device unless asked for it.
TEST(PortViewLinux, AListenerBoundToTheLoopbackDeviceAndItsConnectionAreFound) {
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(ListenerOptions{"127.0.0.1", false, true});
    } catch (const std::runtime_error& refused) {
        GTEST_SKIP() << "no listener bound to a device here: " << refused.what();
    }
    connection->accept();
    const auto accepted = connection_in_the_kernel(connection->converter_end(), connection->cli_end());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->holder, geteuid());
    const auto listed = listeners_from_the_kernel(connection->port());
    ASSERT_TRUE(listed && listed->size() == 1);
    EXPECT_EQ(listed->front().bound_elsewhere, false) << "the loopback device is where a loopback connection comes";
}

TEST(PortViewLinux, AnIPv6ConnectionIsFoundByItsOwnAddresses) {
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(ListenerOptions{"::1", false, false, "::1"});
    } catch (const boost::system::system_error& no_ipv6) {
        GTEST_SKIP() << "no IPv6 loopback here: " << no_ipv6.what();
    }
    connection->accept();
    const auto accepted = connection_in_the_kernel(connection->converter_end(), connection->cli_end());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->local, connection->converter_end());
    EXPECT_EQ(accepted->holder, geteuid());
}

// The end of a run looks at the port every 20 ms for up to seconds: no look may keep a descriptor.
TEST(PortViewLinux, LookingAgainAndAgainKeepsNoDescriptor) {
    Connection connection({"127.0.0.1"});
    const auto before = vek_test::open_descriptor_count();
    for (int look = 0; look < 50; ++look) {
        ASSERT_TRUE(connection_in_the_kernel(connection.converter_end(), connection.cli_end()));
        ASSERT_TRUE(listeners_from_the_kernel(connection.port()));
        ASSERT_TRUE(sockets_from_the_tables(connection.port()));
    }
    EXPECT_EQ(vek_test::open_descriptor_count(), before);
}

// A listener with no room for another connection (its one place taken), on a loopback port of its
// own; a connection to it goes unanswered.
class FullListener {
public:
    FullListener() {
        // Bound first, and able to share the port: a socket that opens a connection from the
        // listener's own port while the listener is there.
        other_end_.open(tcp::v4());
        other_end_.set_option(tcp::acceptor::reuse_address(true));
        other_end_.bind(tcp::endpoint(make_address("127.0.0.1"), 0));
        where_ = other_end_.local_endpoint();
        listener_.open(tcp::v4());
        listener_.set_option(tcp::acceptor::reuse_address(true));
        listener_.bind(where_);
        listener_.listen(0);
        filler_.connect(where_);
    }
    const tcp::endpoint& where() const { return where_; }
    // Makes room: the waiting connection is taken.
    void make_room() { taken_ = listener_.accept(); }
    // Opens a connection to `to` from the listener's port, as an end that opens it at the same time.
    void open_from_the_port_to(const tcp::endpoint& to) { other_end_.connect(to); }

private:
    boost::asio::io_context io_;
    tcp::socket other_end_{io_};
    tcp::acceptor listener_{io_};
    tcp::socket filler_{io_};
    tcp::socket taken_{io_};
    tcp::endpoint where_;
};

// Connects without waiting: the handshake goes on in the system.
void start_connecting(tcp::socket& socket, const tcp::endpoint& to) {
    socket.open(tcp::v4());
    socket.non_blocking(true);
    const int started = ::connect(socket.native_handle(), to.data(), static_cast<socklen_t>(to.size()));
    ASSERT_TRUE(started == 0 || errno == EINPROGRESS) << std::strerror(errno);
}

// Connected to only once a second SYN is answered, or opened by the other end at the same time: only
// a connection whose first SYN a listener answered is said to be made at once.
TEST(PortViewLinux, HowAConnectionWasMade) {
    boost::asio::io_context io;
    const auto made_otherwise = [](tcp::socket& socket) {
        return system_sockets()
            .own_end(socket.native_handle(), {socket.local_endpoint(), socket.remote_endpoint()})
            .made_otherwise;
    };
    {
        Connection answered({"127.0.0.1"});
        EXPECT_FALSE(made_otherwise(answered.client()));
    }
    {
        FullListener full;
        tcp::socket crossing(io);
        start_connecting(crossing, full.where());
        full.open_from_the_port_to(crossing.local_endpoint());
        EXPECT_TRUE(made_otherwise(crossing));
    }
    {
        FullListener full;
        tcp::socket late(io);
        start_connecting(late, full.where());
        full.make_room();
        // The system sends the SYN again a second later; the connection is made then.
        late.non_blocking(false);
        late.wait(tcp::socket::wait_write);
        boost::system::error_code made;
        late.remote_endpoint(made);
        ASSERT_FALSE(made) << made.message();
        EXPECT_TRUE(made_otherwise(late));
    }
}

// Many connections asked about at once: one answer each, in the order asked.
TEST(PortViewLinux, ManyConnectionsAreLookedUpTogether) {
    Connection first({"127.0.0.1"});
    Connection second({"127.0.0.1"});
    first.accept();
    const std::vector<SocketEnds> wanted = {{first.cli_end(), first.converter_end()},
                                            {second.converter_end(), second.cli_end()},
                                            {second.converter_end(), first.cli_end()}};
    const auto found = system_sockets().connections(wanted);
    ASSERT_EQ(found.size(), 3u);
    for (const auto& each : found) EXPECT_TRUE(each.asked);
    ASSERT_TRUE(found[0].found);
    EXPECT_EQ(found[0].found->holder, geteuid());
    ASSERT_TRUE(found[1].found);
    EXPECT_EQ(found[1].found->holder, std::nullopt) << "not accepted yet";
    // No such connection: the kernel answers with the listener that would be handed it, if any.
    EXPECT_TRUE(!found[2].found || found[2].found->state == SocketState::listening);
}

}  // namespace
}  // namespace vek
