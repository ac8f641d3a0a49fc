// The one process-wide record of everything that outlives a single function.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <string>

#include "base/exit_status.hpp"

namespace vek {

struct ClientState {
    // Built before the socket and the timer that are bound to it, and
    // destroyed after them.
    boost::asio::io_context io_service;
    boost::asio::ip::tcp::socket converter_socket{io_service};
    const boost::asio::ip::tcp::endpoint converter_endpoint;
    // Directory of this program's executable, where the converter is expected.
    std::string program_dir;
    // The joined arguments in UTF-8; once connected, the framed request, whose
    // storage the write uses until the program ends.
    std::string request_text;
    boost::asio::steady_timer retry_timer{io_service};

    // Shared with the launcher's thread. Whoever sets both stores exit_code
    // first, so that a thread that sees converter_failed also sees its status.
    std::atomic<std::int32_t> exit_code{exit_status::success};
    std::atomic<bool> converter_failed{false};

    ClientState();
};

// The one instance, made at the first call, which main makes first thing, where a failure to make
// it (no descriptor left for the I/O service, no memory) is reported like any other. Never
// destroyed: the launcher's thread may still store to it while the process exits.
ClientState& client_state();

}  // namespace vek
