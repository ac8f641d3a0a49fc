// The peer's owner asked of the system for real loopback connections of this process.
#include "exchange/peer_owner.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>

namespace vek {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// Connects to a listener of this process on `listening_address` and asks whose the accepting side is.
peer_owner owner_of_a_connection_to(const char* listening_address) {
    boost::asio::io_context io;
    tcp::acceptor acceptor(io);
    const tcp::endpoint where(make_address(listening_address), 0);
    acceptor.open(where.protocol());
    // A dual-stack listener takes IPv4 connections too; the system lists them as IPv6.
    if (where.address().is_v6()) acceptor.set_option(boost::asio::ip::v6_only(false));
    acceptor.bind(where);
    acceptor.listen();
    tcp::socket client(io);
    client.connect(tcp::endpoint(make_address("127.0.0.1"), acceptor.local_endpoint().port()));
    return owner_of_peer(client);
}

TEST(OwnerOfPeer, FindsThisUsersListenerInEitherAddressFamily) {
    EXPECT_EQ(owner_of_a_connection_to("127.0.0.1"), peer_owner::this_user);
    try {
        EXPECT_EQ(owner_of_a_connection_to("::"), peer_owner::this_user) << "dual-stack listener";
    } catch (const boost::system::system_error& no_ipv6) {
        GTEST_SKIP() << "no IPv6 here: " << no_ipv6.what();
    }
}

TEST(OwnerOfPeer, CannotTellForASocketThatIsNotConnected) {
    boost::asio::io_context io;
    tcp::socket unconnected(io, tcp::v4());
    EXPECT_EQ(owner_of_peer(unconnected), peer_owner::unknown);
}

}  // namespace
}  // namespace vek
