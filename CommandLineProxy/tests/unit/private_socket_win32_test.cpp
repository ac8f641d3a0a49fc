// The connection's socket on Windows: not inheritable by the interpreter that runs the converter.
#include "exchange/private_socket.hpp"

#include <gtest/gtest.h>
#include <windows.h>

namespace vek {
namespace {

TEST(PrivateSocket, IsNotInheritable) {
    boost::system::error_code error;
    const auto handle = open_private_socket(boost::asio::ip::tcp::v4(), error);
    ASSERT_FALSE(error) << error.message();
    DWORD flags = 0;
    // Asio's handle type on Windows converts to the SOCKET it wraps.
    const SOCKET socket = handle;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    close_private_socket(handle);
}

}  // namespace
}  // namespace vek
