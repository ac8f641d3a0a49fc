// The port view asked of the running Linux kernel, for real loopback sockets of this process.
#include "port_sharing/handshake.hpp"
#include "port_sharing/port_view.hpp"
#include "port_sharing/socket_table.hpp"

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
    const tcp::socket& accepted() const { return accepted_; }
    tcp::endpoint cli_end() const { return client_.local_endpoint(); }
    tcp::endpoint converter_end() const { return client_.remote_endpoint(); }
    std::uint16_t port() const { return listener_.local_endpoint().port(); }
    // Accepts the connection (it must have sent something, where accepting waits for that).
    void accept() { accepted_ = listener_.accept(); }
    void close_listener() { listener_.close(); }
    void close_client() { client_.close(); }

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
    return connection_among(*sockets, local, remote);
}

TEST(PortViewPosix, ThisUsersListenerAndItsConnectionInEitherAddressFamilyByEitherWay) {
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
        for (const auto& listeners : listeners_both_ways(connection->port())) {
            ASSERT_EQ(listeners.size(), 1u);
            EXPECT_EQ(listeners[0].holder, geteuid());
            EXPECT_EQ(listeners[0].local.address(), make_address(address));
            EXPECT_EQ(covers(listeners[0], converter_end) == coverage::no, false);
        }
        // Only the kernel says whether a listener on :: takes IPv4, and that it is bound to no device.
        const auto listed = listeners_from_the_kernel(connection->port());
        ASSERT_TRUE(listed && listed->size() == 1);
        EXPECT_EQ(listed->front().bound_elsewhere, false);
        EXPECT_EQ(listed->front().ipv6_only, std::string(address) == "::" ? std::optional<bool>(false) : std::nullopt);
        EXPECT_EQ(covers(listed->front(), converter_end), coverage::yes);

        // Not accepted yet: listed, without an owner; the listener seen when connecting says whose it is.
        for (const auto& waiting :
             {connection_from_the_kernel(converter_end, cli_end), connection_in_the_tables(converter_end, cli_end)}) {
            ASSERT_TRUE(waiting);
            EXPECT_EQ(waiting->holder, std::nullopt);
        }
        const Listeners seen_when_connecting = listeners_covering(system_sockets(), converter_end);
        ASSERT_TRUE(seen_when_connecting && seen_when_connecting->size() == 1);
        EXPECT_EQ(owner_of_peer(connection->client(), converter_end, seen_when_connecting), peer_owner::this_user);
        EXPECT_EQ(owner_of_peer(connection->client(), converter_end, std::nullopt), peer_owner::unknown);
        connection->accept();
        for (const auto& accepted :
             {connection_from_the_kernel(converter_end, cli_end), connection_in_the_tables(converter_end, cli_end)}) {
            ASSERT_TRUE(accepted);
            EXPECT_EQ(accepted->holder, geteuid());
        }
        EXPECT_EQ(owner_of_peer(connection->client(), converter_end, std::nullopt), peer_owner::this_user);
        EXPECT_EQ(owner_of_accepted_client(connection->accepted(), converter_end, true), client_owner::this_user);
        EXPECT_TRUE(this_users_listener_at(system_sockets(), converter_end));
        connection->close_listener();
        EXPECT_FALSE(this_users_listener_at(system_sockets(), converter_end));
        // A socket that does not exist is nobody's.
        const tcp::endpoint elsewhere(converter_end.address(), static_cast<unsigned short>(cli_end.port() ^ 1));
        EXPECT_EQ(connection_from_the_kernel(elsewhere, cli_end), std::nullopt);
        EXPECT_EQ(connection_in_the_tables(elsewhere, cli_end), std::nullopt);
    }
}

// The kernel lists a connection waiting under TCP_DEFER_ACCEPT as uid 0 and the tables as its
// listener's uid: without an inode, neither is taken for an owner.
TEST(PortViewPosix, AConnectionWaitingForItsFirstBytesHasNoOwnerOfItsOwn) {
    Connection connection({"127.0.0.1", true});
    const auto converter_end = connection.converter_end();
    const auto cli_end = connection.cli_end();
    for (const auto& waiting :
         {connection_from_the_kernel(converter_end, cli_end), connection_in_the_tables(converter_end, cli_end)}) {
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->holder, std::nullopt);
    }
    EXPECT_EQ(owner_of_peer(connection.client(), converter_end, listeners_covering(system_sockets(), converter_end)),
              peer_owner::this_user);
}

// The converter's side: a client that is gone by the time it is looked at has no owner, and the
// converter's own listener shows that the system names owners here.
TEST(PortViewPosix, AClientThatIsGoneIsNamedByNobody) {
    Connection connection({"127.0.0.1"});
    const auto converter_end = connection.converter_end();
    connection.accept();
    const bool owners_named = this_users_listener_at(system_sockets(), converter_end);
    ASSERT_TRUE(owners_named);
    EXPECT_EQ(owner_of_accepted_client(connection.accepted(), converter_end, owners_named), client_owner::this_user);
    connection.close_client();
    EXPECT_EQ(owner_of_accepted_client(connection.accepted(), converter_end, owners_named), client_owner::not_named);
}

// Found by the kernel's exact lookup, which passes over sockets bound to a device unless asked for it.
TEST(PortViewPosix, AListenerBoundToTheLoopbackDeviceAndItsConnectionAreFound) {
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(ListenerOptions{"127.0.0.1", false, true});
    } catch (const std::runtime_error& refused) {
        GTEST_SKIP() << "no listener bound to a device here: " << refused.what();
    }
    connection->accept();
    const auto accepted = connection_from_the_kernel(connection->converter_end(), connection->cli_end());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->holder, geteuid());
    const auto listed = listeners_from_the_kernel(connection->port());
    ASSERT_TRUE(listed && listed->size() == 1);
    EXPECT_EQ(listed->front().bound_elsewhere, false) << "the loopback device is where a loopback connection comes";
}

TEST(PortViewPosix, AnIPv6ConnectionIsFoundByItsOwnAddresses) {
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(ListenerOptions{"::1", false, false, "::1"});
    } catch (const boost::system::system_error& no_ipv6) {
        GTEST_SKIP() << "no IPv6 loopback here: " << no_ipv6.what();
    }
    connection->accept();
    const auto accepted = connection_from_the_kernel(connection->converter_end(), connection->cli_end());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->local, connection->converter_end());
    EXPECT_EQ(accepted->holder, geteuid());
}

// The end of a run looks at the port every 20 ms for up to seconds: no look may keep a descriptor.
TEST(PortViewPosix, LookingAgainAndAgainKeepsNoDescriptor) {
    Connection connection({"127.0.0.1"});
    const auto before = vek_test::open_descriptor_count();
    for (int look = 0; look < 50; ++look) {
        ASSERT_TRUE(connection_from_the_kernel(connection.converter_end(), connection.cli_end()));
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
TEST(PortViewPosix, HowAConnectionWasMade) {
    boost::asio::io_context io;
    {
        Connection answered({"127.0.0.1"});
        EXPECT_EQ(how_connection_was_made(answered.client().native_handle()), handshake::answered_at_once);
    }
    {
        FullListener full;
        tcp::socket crossing(io);
        start_connecting(crossing, full.where());
        full.open_from_the_port_to(crossing.local_endpoint());
        EXPECT_EQ(how_connection_was_made(crossing.native_handle()), handshake::made_otherwise);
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
        EXPECT_EQ(how_connection_was_made(late.native_handle()), handshake::made_otherwise);
    }
}

// A socket that has no end to look up any more is decided by what was seen when connecting.
TEST(PortViewPosix, ASocketWithoutEndsIsDecidedByTheListenersSeenWhenConnecting) {
    boost::asio::io_context io;
    tcp::socket unconnected(io, tcp::v4());
    const tcp::endpoint converter_end(make_address("127.0.0.1"), 8086);
    EXPECT_EQ(owner_of_peer(unconnected, converter_end, std::nullopt), peer_owner::unknown);
    ListedSocket another_users;
    another_users.local = converter_end;
    another_users.listening = true;
    another_users.holder = geteuid() + 1;
    another_users.bound_elsewhere = false;
    EXPECT_EQ(owner_of_peer(unconnected, converter_end, std::vector<ListedSocket>{another_users}),
              peer_owner::another_user);
}

}  // namespace
}  // namespace vek
