// The stand-in's one TCP connection: listen, accept, read the request, answer, close; every wait bounded.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
    // False when nobody connected in time; throws network_failure when no client can be accepted
    // at all. The listener is closed either way, unless it is to be kept listening.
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
    // Clients turned away so far, as neither the user's own program nor unseen.
    std::size_t turned_away() const { return turned_away_[0] + turned_away_[1]; }

private:
    // Runs the operation just started to its end, so that it looks synchronous,
    // cancelling it once `limit` has passed (its handler, which must cancel
    // deadline_, then sees operation_aborted). True when the limit passed.
    bool run_with_deadline(std::chrono::milliseconds limit);

    // Takes in the client just accepted into socket_ and every one waiting behind it, and decides
    // on each: where one is served, which (it is in socket_ then).
    std::optional<std::size_t> take_in_waiting_clients();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer deadline_;
    boost::asio::ip::tcp::endpoint listening_at_;
    bool keep_listening_ = false;
    // Clients turned away: [0] that the system names no owner for, [1] of another user.
    std::size_t turned_away_[2] = {0, 0};
    // Clients of the user's own taken in after the one served, never served.
    std::vector<boost::asio::ip::tcp::socket> waiting_;
};

}  // namespace vek_standin
