// Request transmission.
#include "exchange/request_sender.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>

#include "base/client_state.hpp"
#include "protocol/request.hpp"

namespace vek {

void send_request() {
    client_state().retry_timer.cancel();
    // Linger with a zero time-out makes every later close abortive on purpose:
    // once completion has been read, nothing is left to wait for. A socket
    // that refuses the option just closes gracefully.
    boost::system::error_code ignored;
    client_state().converter_socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    client_state().request_text = build_request(client_state().request_text);
    // The write uses request_text's own storage, which nothing changes again.
    boost::asio::async_write(client_state().converter_socket, boost::asio::buffer(client_state().request_text),
                             handle_write);
}

void handle_write(const boost::system::error_code& /*result*/, std::size_t /*bytes_written*/) {}

}  // namespace vek
