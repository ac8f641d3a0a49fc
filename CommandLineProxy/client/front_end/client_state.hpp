// The one process-wide record of everything that outlives a single function.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <string>

#include "exchange/reply_intake.hpp"
#include "port_sharing/port_view.hpp"

namespace vek {

struct ClientState {
    // Built before the socket and the timer that are bound to it, and
    // destroyed after them.
    boost::asio::io_context io_service;
    boost::asio::ip::tcp::socket converter_socket{io_service};
    const boost::asio::ip::tcp::endpoint converter_endpoint;
    // What has arrived from the converter and may still belong to a frame.
    ReplyIntake reply_intake;
    // Directory of this program's executable, where the converter is expected.
    std::string program_dir;
    // The joined arguments in UTF-8; once connected, the framed request, whose
    // storage the write uses until the program ends.
    std::string request_text;
    boost::asio::steady_timer retry_timer{io_service};
    // Who listened where the converter is reached, looked at just before the
    // current connection attempt: whoever took the connection was among them.
    CoveringListeners covering_when_connecting;
    // The port was found held by another user's program: nothing is left to
    // wait for at the end.
    bool peer_refused = false;

    // Shared with the launcher's thread. Whoever sets both stores exit_code
    // first, so that a thread that sees converter_failed also sees its status.
    std::atomic<std::int32_t> exit_code{0};
    std::atomic<bool> converter_failed{false};

    ClientState();
};

// Exists before main starts and is never destroyed: the launcher's thread may
// still store to it while the process exits.
extern ClientState& client_state;

}  // namespace vek
