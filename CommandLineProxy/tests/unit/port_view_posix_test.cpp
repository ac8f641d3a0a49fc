// The peer's owner asked of the kernel for real loopback connections of this process.
#include "exchange/peer_owner.hpp"
#include "exchange/socket_table.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>

namespace vek {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// A connection from 127.0.0.1 to a listener of this process on `listening_address`; the
// listener never accepts, as a converter that is slow to.
class Connection {
public:
    explicit Connection(const char* listening_address) {
        const tcp::endpoint where(make_address(listening_address), 0);
        listener_.open(where.protocol());
        // A dual-stack listener takes IPv4 connections too; the system lists them as IPv6.
        if (where.address().is_v6()) listener_.set_option(boost::asio::ip::v6_only(false));
        listener_.bind(where);
        listener_.listen();
        client_.connect(tcp::endpoint(make_address("127.0.0.1"), listener_.local_endpoint().port()));
    }
    const tcp::socket& client() const { return client_; }

private:
    boost::asio::io_context io_;
    tcp::acceptor listener_{io_};
    tcp::socket client_{io_};
};

TEST(OwnerOfPeer, FindsThisUsersListenerInEitherAddressFamilyByEitherWay) {
    for (const char* listening_address : {"127.0.0.1", "::"}) {
        SCOPED_TRACE(listening_address);
        std::unique_ptr<Connection> connection;
        try {
            connection = std::make_unique<Connection>(listening_address);
        } catch (const boost::system::system_error& no_ipv6) {
            GTEST_SKIP() << "no dual-stack listener here: " << no_ipv6.what();
        }
        const tcp::endpoint cli_end = connection->client().local_endpoint();
        const tcp::endpoint converter_end = connection->client().remote_endpoint();
        EXPECT_EQ(socket_owner_from_diag(converter_end, cli_end), geteuid());
        EXPECT_EQ(socket_owner_from_tables(converter_end, cli_end), geteuid());
        EXPECT_EQ(owner_of_peer(connection->client()), peer_owner::this_user);
        // A socket that does not exist is nobody's.
        const tcp::endpoint elsewhere(converter_end.address(), static_cast<unsigned short>(cli_end.port() ^ 1));
        EXPECT_EQ(socket_owner_from_diag(elsewhere, cli_end), std::nullopt);
        EXPECT_EQ(socket_owner_from_tables(elsewhere, cli_end), std::nullopt);
    }
}

TEST(OwnerOfPeer, CannotTellForASocketThatIsNotConnected) {
    boost::asio::io_context io;
    tcp::socket unconnected(io, tcp::v4());
    EXPECT_EQ(owner_of_peer(unconnected), peer_owner::unknown);
}

}  // namespace
}  // namespace vek
