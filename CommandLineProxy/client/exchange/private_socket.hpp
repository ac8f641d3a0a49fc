// Opening the connection's socket so that no process the CLI starts inherits it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace vek {

// Opens a TCP socket of `protocol` that no child process can inherit, marked so
// at creation: the launcher's thread may start the converter's command at any
// moment, and a converter holding a copy of the socket would keep the
// connection open after this program has closed it. Asio opens sockets
// inheritable on both platforms. On failure sets `error`; the result is then
// meaningless.
boost::asio::ip::tcp::socket::native_handle_type open_private_socket(const boost::asio::ip::tcp& protocol,
                                                                     boost::system::error_code& error);

// Closes a socket from open_private_socket that Asio did not take over.
void close_private_socket(boost::asio::ip::tcp::socket::native_handle_type handle);

}  // namespace vek
