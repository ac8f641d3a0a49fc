// Connection and retry chain: start_connect -> handle_connect -> retry wait -> start_connect.
#include "exchange/connection.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <chrono>
#include <exception>

#include "base/client_state.hpp"
#include "base/console.hpp"
#include "exchange/exchange_state.hpp"
#include "exchange/private_socket.hpp"
#include "exchange/reply_reader.hpp"
#include "exchange/request_sender.hpp"
#include "port_sharing/owner_rules.hpp"
#include "port_sharing/port_view.hpp"
#include "protocol/text_encoding.hpp"

namespace vek {
namespace {

constexpr std::chrono::seconds retry_delay{1};

// Ends the exchange with status 1 and one error line; nothing else is started.
void fail_run(std::string_view why) {
    client_state().exit_code = exit_status::failure;
    write_line(ConsoleStream::error, error_prefix, why);
}

// The program on the port is not known to be the user's own: the request, with the user's file
// paths, must not reach it, and its answer must not pass for the conversion's. It will not go away
// by itself, so there is no retry.
void refuse_peer(std::string_view why) {
    exchange_state().peer_refused = true;
    fail_run(why);
    // Reset, not closed in order: nothing of this run is to be taken as sent.
    boost::system::error_code ignored;
    client_state().converter_socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    client_state().converter_socket.close();
}

}  // namespace

void start_connect() {
    ClientState& state = client_state();
    if (state.converter_failed) return;
    try {
        // The socket is closed here. It is opened by hand, not by async_connect,
        // so that the converter cannot inherit it; an error in opening reaches
        // handle_connect like any connect error.
        const auto protocol = state.converter_endpoint.protocol();
        boost::system::error_code opening;
        const auto handle = open_private_socket(protocol, opening);
        if (!opening) {
            state.converter_socket.assign(protocol, handle, opening);
            if (opening) close_private_socket(handle);
        }
        // This process holds as many descriptors as it ever will: waiting frees none.
        if (opening == boost::asio::error::no_descriptors) {
            fail_run(ansi_to_utf8(opening.message()));
            return;
        }
        if (opening) {
            boost::asio::post(state.io_service, [opening] { handle_connect(opening); });
            return;
        }
        // Who could take the connection, where the system no longer names who did by the time it
        // is asked (docs/port-owner.md).
        exchange_state().seen_before_connecting = look_at_listeners(system_sockets(), state.converter_endpoint);
        state.converter_socket.async_connect(state.converter_endpoint, handle_connect);
    } catch (const std::exception& failure) {
        // The system words its errors in the narrow encoding.
        fail_run(ansi_to_utf8(failure.what()));
    }
}

void handle_connect(const boost::system::error_code& result) {
    ClientState& state = client_state();
    if (!result) {
        switch (decide(gather_connection_facts(state.converter_socket, state.converter_endpoint,
                                               std::move(exchange_state().seen_before_connecting)))) {
            case ConnectionVerdict::send:
                break;
            case ConnectionVerdict::refuse:
                refuse_peer(peer_of_another_user);
                return;
            case ConnectionVerdict::cannot_tell:
                refuse_peer(peer_not_told);
                return;
        }
        send_request();
        read_next();
        return;
    }
    write_line(ConsoleStream::log, warning_prefix, ansi_to_utf8(result.message()));
    // A socket whose connect failed cannot be used again; the next attempt
    // opens a fresh one.
    state.converter_socket.close();
    state.retry_timer.expires_after(retry_delay);
    state.retry_timer.async_wait(handle_retry_wait);
}

void handle_retry_wait(const boost::system::error_code& /*result*/) { start_connect(); }

}  // namespace vek
