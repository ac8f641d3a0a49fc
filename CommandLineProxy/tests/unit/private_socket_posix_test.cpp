// The connection's socket on POSIX: closed on exec from the moment it exists.
#include "exchange/private_socket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(PrivateSocket, IsClosedOnExecForEitherProtocol) {
    for (const auto& protocol : {boost::asio::ip::tcp::v4(), boost::asio::ip::tcp::v6()}) {
        boost::system::error_code error;
        const auto handle = open_private_socket(protocol, error);
        if (error == boost::system::errc::address_family_not_supported) continue;  // no IPv6 here
        ASSERT_FALSE(error) << error.message();
        EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0) << protocol.family();
        close_private_socket(handle);
    }
}

}  // namespace
}  // namespace vek
