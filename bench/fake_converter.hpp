// A converter that does nothing but send pre-built replies as fast as the socket takes them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace vek_bench {

using Clock = std::chrono::steady_clock;

// What the converter sends after the request: `chunk` (whole frames) `repeats`
// times, then `tail`, which holds the completion.
struct Replies {
    std::string chunk;
    std::size_t repeats = 0;
    std::string tail;
    // Runs, if set, on the connection between the chunks and the tail.
    std::function<void(int connection)> before_tail;
    std::size_t total_bytes() const { return chunk.size() * repeats + tail.size(); }
};

struct Served {
    bool ok = false;
    Clock::time_point accepted;
    // When the relay closed the connection after the completion.
    Clock::time_point closed;
    double seconds() const { return std::chrono::duration<double>(closed - accepted).count(); }
};

// Sends all of `data`; false if the connection failed.
bool send_all(int descriptor, const std::string& data);

// Owns the converter's port for as long as it lives.
class FakeConverter {
public:
    // listening = false holds the port without listening, so that every
    // connection attempt is refused and nobody else can take the port.
    explicit FakeConverter(bool listening = true);
    ~FakeConverter();
    FakeConverter(const FakeConverter&) = delete;
    FakeConverter& operator=(const FakeConverter&) = delete;

    // Accepts the connection whose request is `expected_request`, sends the
    // replies and waits for the relay to close. Connections of other programs
    // that use the port despite the lock are turned away.
    Served serve(const Replies& replies, const std::string& expected_request);

    // Closes the listening socket, as a converter does that serves one client
    // and then runs on without listening.
    void stop_listening();

private:
    int listener_ = -1;
};

}  // namespace vek_bench
