// The stand-in's one TCP connection: listen, accept, read the request, answer, close; every wait bounded.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vek_standin {

struct network_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class write_outcome { sent, peer_gone, timed_out };

// How the client's side of the connection ended while the stand-in waited for it.
enum class peer_ending { closed, reset, timed_out, failed };

class connection {
public:
    connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;
    ~connection();

    // Throws network_failure when the address cannot be bound.
    void listen(std::uint16_t port);
    // False when nobody connected in time; the listener is closed either way,
    // unless it is to be kept listening.
    bool accept_one(std::chrono::milliseconds timeout);
    void keep_listening_after_accept() { keep_listening_ = true; }
    // The client never marks the end of its request, so silence after its first byte ends it.
    std::string read_until_idle(std::chrono::milliseconds idle_limit, std::chrono::milliseconds total_limit);
    write_outcome write(std::string_view bytes, std::chrono::milliseconds timeout);
    void close_orderly();
    void reset();
    // Reads until the client closes or resets, or the limit passes; what it reads is appended to
    // `received`.
    peer_ending wait_for_peer_close(std::chrono::milliseconds limit, std::string& received);

    bool is_listening() const;
    bool is_connected() const;

private:
    // Runs the operation just started to its end, so that it looks synchronous,
    // cancelling it once `limit` has passed (its handler, which must cancel
    // deadline_, then sees operation_aborted). True when the limit passed.
    bool run_with_deadline(std::chrono::milliseconds limit);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer deadline_;
    boost::asio::ip::tcp::endpoint listening_at_;
    bool keep_listening_ = false;
    // Whether the system has named the stand-in's own listener as its user's.
    bool owners_named_ = false;
};

}  // namespace vek_standin
