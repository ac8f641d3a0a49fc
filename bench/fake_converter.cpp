// The fake converter on POSIX sockets; the time it measures starts at the accept, after the CLI's start-up.
#include "fake_converter.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vek_bench {
namespace {

// Plays the converter's side of an exchange on loopback: the constructor claims the port, serve()
// accepts a relay, checks its request, sends the replies and reads until the relay is gone. Both
// timestamps are taken here, so Served::seconds() covers the reading of the request as well as the
// relaying. listener_ is shared by all of it, with -1 for no socket, so stop_listening() and the
// destructor never close it twice. serve() needs a converter that is still listening.
constexpr unsigned short converter_port = 8086;

// A hang-up or error also counts as readable; the read that follows then reports it.
bool wait_readable(int descriptor, int timeout_ms) {
    pollfd entry{descriptor, POLLIN, 0};
    return poll(&entry, 1, timeout_ms) == 1;
}

}  // namespace

bool send_all(int descriptor, const std::string& data) {
    const char* next = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // Without MSG_NOSIGNAL a relay that has closed would end the benchmark by SIGPIPE instead
        // of giving false.
        const ssize_t sent = send(descriptor, next, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

namespace {

// Reads what the relay sends first, which must be exactly `expected`.
bool read_request(int connection, const std::string& expected) {
    std::string request;
    char piece[4096];
    // A request may arrive in pieces. Bytes beyond the expected ones in the last piece make the
    // comparison fail.
    while (request.size() < expected.size() && wait_readable(connection, 1000)) {
        const ssize_t received = read(connection, piece, sizeof piece);
        if (received <= 0) break;
        request.append(piece, static_cast<std::size_t>(received));
    }
    return request == expected;
}

}  // namespace

FakeConverter::FakeConverter(bool listening) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(converter_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Someone else's run may still hold the port for a moment.
    for (int attempt = 0;; ++attempt) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listening) {
            const int on = 1;
            // Lets bind pass over old connections in TIME_WAIT. Left out when only holding the
            // port, since on Linux another socket with this option could then bind it too.
            setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            (!listening || listen(listener_, 4) == 0)) {
            return;
        }
        // Kept before close(), which may overwrite errno.
        const int failure = errno;
        close(listener_);
        listener_ = -1;
        // 300 pauses of 100 ms: gives up after about 30 seconds.
        if (attempt == 300) throw std::runtime_error(std::string("port 8086: ") + std::strerror(failure));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

FakeConverter::~FakeConverter() {
    if (listener_ >= 0) close(listener_);
}

void FakeConverter::stop_listening() {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
}

Served FakeConverter::serve(const Replies& replies, const std::string& expected_request) {
    Served served;
    int connection = -1;
    while (connection < 0) {
        if (!wait_readable(listener_, 30000)) return served;
        connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        served.accepted = Clock::now();
        if (connection < 0) return served;
        // Zero linger makes close() reset the connection, leaving no TIME_WAIT on the port.
        const linger abortive{1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        if (!read_request(connection, expected_request)) {
            close(connection);
            connection = -1;
            std::fprintf(stderr, "fake converter: turned away a connection that was not the benchmark's\n");
        }
    }
    bool sent = true;
    for (std::size_t i = 0; sent && i < replies.repeats; ++i) sent = send_all(connection, replies.chunk);
    if (sent && replies.before_tail) replies.before_tail(connection);
    sent = sent && send_all(connection, replies.tail);

    // The relay closes abortively once it has read the completion: a reset or
    // an end of stream, whichever it turns out to be.
    char discard[4096];
    // On a timeout `closed` stays unset and `ok` false.
    for (;;) {
        if (!wait_readable(connection, 120000)) break;
        const ssize_t received = read(connection, discard, sizeof discard);
        if (received > 0) continue;
        if (received < 0 && errno == EINTR) continue;
        served.closed = Clock::now();
        served.ok = sent;
        break;
    }
    close(connection);
    return served;
}

}  // namespace vek_bench
