// Opening the connection's socket on POSIX: close-on-exec from the start.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "exchange/private_socket.hpp"

namespace vek {

boost::asio::ip::tcp::socket::native_handle_type open_private_socket(const boost::asio::ip::tcp& protocol,
                                                                     boost::system::error_code& error) {
    // SOCK_CLOEXEC rather than a later fcntl: another thread may fork and exec
    // between the two calls.
    const int socket_descriptor = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket_descriptor < 0) {
        error.assign(errno, boost::system::system_category());
    } else {
        error.clear();
    }
    return socket_descriptor;
}

void close_private_socket(boost::asio::ip::tcp::socket::native_handle_type handle) {
    static_cast<void>(::close(handle));
}

}  // namespace vek
