// Opening the connection's socket on Windows: not inheritable from the start.
#include <winsock2.h>

#include "exchange/private_socket.hpp"

namespace vek {

boost::asio::ip::tcp::socket::native_handle_type open_private_socket(const boost::asio::ip::tcp& protocol,
                                                                     boost::system::error_code& error) {
    // The converter's command runs through _wsystem, whose interpreter inherits
    // every inheritable handle. Overlapped, as Asio's completion port needs.
    const SOCKET handle = ::WSASocketW(protocol.family(), SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle == INVALID_SOCKET) {
        error.assign(::WSAGetLastError(), boost::system::system_category());
    } else {
        error.clear();
    }
    return handle;
}

void close_private_socket(boost::asio::ip::tcp::socket::native_handle_type handle) {
    static_cast<void>(::closesocket(handle));
}

}  // namespace vek
