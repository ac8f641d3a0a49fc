// The stand-in's one TCP connection: listen, accept, read the request, answer, close; every wait bounded.
#include "connection.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <iostream>

#include "port_sharing/owner_rules.hpp"
#include "port_sharing/port_view.hpp"

namespace vek_standin {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Makes asynchronous socket operations look blocking, each under a time limit. A method starts one
// operation and calls run_with_deadline, which runs io_ on the calling thread until the operation
// and the timer have both finished; whichever comes first cancels the other. Handlers can
// therefore refer to local variables. The order of use is listen, accept_one, reading and writing,
// then one of the closing methods, after which is_connected is false.
connection::connection() : acceptor_(io_), socket_(io_), deadline_(io_) {}

connection::~connection() {
    error_code ignored;
    acceptor_.close(ignored);
    socket_.close(ignored);
    // Reset, as a client still waiting in the queue is when its listener closes.
    for (tcp::socket& client : waiting_) {
        client.set_option(asio::socket_base::linger(true, 0), ignored);
        client.close(ignored);
    }
}

bool connection::run_with_deadline(std::chrono::milliseconds limit) {
    bool expired = false;
    deadline_.expires_after(limit);
    deadline_.async_wait([&](const error_code& ec) {
        // Cancelling the timer still runs this handler, with an error set; only a real expiry goes
        // on to cancel the sockets.
        if (ec) {
            return;  // the operation finished first
        }
        expired = true;
        // Only one of the two has an operation under way; cancelling the other does nothing.
        error_code ignored;
        acceptor_.cancel(ignored);
        socket_.cancel(ignored);
    });
    // The io_context stops when it runs out of work, and run would then return at once without
    // this.
    io_.restart();
    // Returns only when no handler is left, so none can touch the caller's locals later.
    io_.run();
    return expired;
}

void connection::listen(std::uint16_t port) {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error_code ignored;
        acceptor_.close(ignored);
        throw network_failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
    }
    listening_at_ = endpoint;
}

namespace {

// The most clients taken in at once, each a descriptor until it is decided on.
constexpr std::size_t most_clients_at_once = 256;

}  // namespace

std::optional<std::size_t> connection::take_in_waiting_clients() {
    // Every client already waiting is taken in with the first, so that one look at the system
    // decides on all of them: a flood of clients costs a bounded number of looks, not one each.
    std::vector<tcp::socket> clients;
    clients.push_back(std::move(socket_));
    error_code none_waiting;
    acceptor_.non_blocking(true, none_waiting);
    while (!none_waiting && clients.size() < most_clients_at_once) {
        tcp::socket next(io_);
        acceptor_.accept(next, none_waiting);
        if (!none_waiting) clients.push_back(std::move(next));
    }
    acceptor_.non_blocking(false, none_waiting);

    std::vector<vek::AcceptedClient> accepted;
    for (tcp::socket& client : clients) {
        error_code gone;
        const auto end = client.remote_endpoint(gone);
        accepted.push_back(
            {static_cast<std::intptr_t>(client.native_handle()), gone ? std::nullopt : std::optional(end)});
    }
    // The request holds its sender's file paths, which this converter reads and writes with its own
    // user's rights: it serves only a program that the system names as its user's
    // (docs/port-owner.md).
    const auto facts = vek::gather_client_facts(vek::system_sockets(), listening_at_, accepted);
    std::optional<std::size_t> served;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (vek::decide(facts[i]) == vek::ClientVerdict::serve) {
            if (!served) {
                served = i;
                socket_ = std::move(clients[i]);
            } else {
                // One client is served; a later one of the user's waits as it would in the queue.
                waiting_.push_back(std::move(clients[i]));
            }
            continue;
        }
        // Nothing of its request is read: it is reset, and the wait goes on for the run's own client.
        error_code ignored;
        clients[i].set_option(asio::socket_base::linger(true, 0), ignored);
        clients[i].close(ignored);
        const bool another_users =
            facts[i].client.seen == vek::EndLook::Seen::named && facts[i].client.holder == vek::Owner::another_user;
        if (turned_away_[another_users]++ == 0) {
            std::cerr << "VEK-Converter (stand-in): turned away a client "
                      << (another_users ? "of another user" : "that the system names no owner for")
                      << "; nothing was done for it" << std::endl;
        }
    }
    return served;
}

bool connection::accept_one(std::chrono::milliseconds timeout) {
    const auto give_up_at = std::chrono::steady_clock::now() + timeout;
    error_code accept_error;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at - std::chrono::steady_clock::now());
        // Clients that keep coming do not keep the stand-in waiting beyond its time.
        if (left.count() <= 0) {
            accept_error = asio::error::timed_out;
            break;
        }
        accept_error = asio::error::operation_aborted;
        acceptor_.async_accept(socket_, [&](const error_code& ec) {
            accept_error = ec;
            deadline_.cancel();
        });
        run_with_deadline(left);
        if (accept_error) break;
        if (take_in_waiting_clients()) break;
    }
    // Each kind of client turned away was told of once; how many there were in all is told at the end.
    const std::size_t told = (turned_away_[0] > 0 ? 1 : 0) + (turned_away_[1] > 0 ? 1 : 0);
    if (turned_away() > told) {
        std::cerr << "VEK-Converter (stand-in): turned away " << turned_away()
                  << " clients in all; nothing was done for them" << std::endl;
    }

    error_code ignored;
    if (!keep_listening_ || accept_error) {
        acceptor_.close(ignored);
    }
    if (accept_error) {
        socket_.close(ignored);
        // Cancelled by the deadline, or no time left: nobody came in time. Anything else (no
        // descriptor left for a client, say) is a failure of the stand-in's own.
        if (accept_error == asio::error::operation_aborted || accept_error == asio::error::timed_out) return false;
        throw network_failure("cannot accept a client: " + accept_error.message());
    }
    // Pieces a scenario separates by pauses must reach the client as separate segments.
    socket_.set_option(tcp::no_delay(true), ignored);
    return true;
}

std::string connection::read_until_idle(std::chrono::milliseconds idle_limit, std::chrono::milliseconds total_limit) {
    std::string received;
    std::array<char, 16384> chunk{};
    const auto give_up_at = std::chrono::steady_clock::now() + total_limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return received;
        }
        error_code read_error = asio::error::operation_aborted;
        std::size_t read_size = 0;
        socket_.async_read_some(asio::buffer(chunk), [&](const error_code& ec, std::size_t n) {
            read_error = ec;
            // Zero when the read fails or is cancelled, so the append below adds nothing then.
            read_size = n;
            deadline_.cancel();
        });
        // Silence ends the request only once it has begun: a client may take its time between
        // connecting and sending (it may first ask who it is talking to).
        run_with_deadline(received.empty() ? left : std::min(idle_limit, left));

        received.append(chunk.data(), read_size);
        // Idle, end of stream or a broken connection all end the request.
        if (read_error) {
            return received;
        }
    }
}

write_outcome connection::write(std::string_view bytes, std::chrono::milliseconds timeout) {
    if (!socket_.is_open()) {
        return write_outcome::peer_gone;
    }
    error_code write_error = asio::error::operation_aborted;
    // Completes once all bytes are written or an error occurs. The buffer only refers to `bytes`,
    // which stays valid because the method does not return before the handler has run.
    asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), [&](const error_code& ec, std::size_t) {
        write_error = ec;
        deadline_.cancel();
    });
    const bool timed_out = run_with_deadline(timeout);

    // Checked before the timeout, so a write that completed just as the limit passed still counts
    // as sent.
    if (!write_error) {
        return write_outcome::sent;
    }
    return timed_out ? write_outcome::timed_out : write_outcome::peer_gone;
}

void connection::close_orderly() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void connection::reset() {
    error_code ignored;
    // With zero linger the close discards unsent data and sends a reset, where close_orderly ends
    // the stream normally.
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
}

peer_ending connection::wait_for_peer_close(std::chrono::milliseconds limit, std::string& received) {
    std::array<char, 4096> chunk{};
    const auto give_up_at = std::chrono::steady_clock::now() + limit;
    // Stays so on both ways out through the time limit.
    peer_ending ending = peer_ending::timed_out;
    while (socket_.is_open()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        error_code read_error;
        std::size_t read_size = 0;
        socket_.async_read_some(asio::buffer(chunk), [&](const error_code& ec, std::size_t n) {
            read_error = ec;
            read_size = n;
            deadline_.cancel();
        });
        const bool expired = run_with_deadline(left);
        // Comes before the checks, so bytes that arrived just as the limit passed are kept.
        received.append(chunk.data(), read_size);
        // Tested before the error: the cancelled read reports operation_aborted, which would
        // otherwise count as failed.
        if (expired) {
            break;
        }
        if (read_error == asio::error::eof) {
            ending = peer_ending::closed;
            break;
        }
        if (read_error) {
            ending = read_error == asio::error::connection_reset ? peer_ending::reset : peer_ending::failed;
            break;
        }
    }
    error_code ignored;
    // Closes our side however the wait ended, a timeout included.
    socket_.close(ignored);
    return ending;
}

bool connection::is_listening() const { return acceptor_.is_open(); }

bool connection::is_connected() const { return socket_.is_open(); }

}  // namespace vek_standin
