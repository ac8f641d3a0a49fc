// The stand-in's single client from its point of view: listen, take one request, answer, let go.
#pragma once

#include "connection.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vek_standin {

// Raised for failures of the stand-in itself (port taken, nobody came); carries the exit status.
struct standin_failure : std::runtime_error {
    standin_failure(const std::string& message, int status) : std::runtime_error(message), exit_status(status) {}
    int exit_status;
};

struct session_settings {
    std::chrono::milliseconds accept_timeout{10000};
    std::optional<std::filesystem::path> request_record_file;
    // Where to say how the client ended the connection once the script has run out.
    std::optional<std::filesystem::path> ending_record_file;
};

class client_session {
public:
    explicit client_session(session_settings settings);

    void set_accept_timeout(std::chrono::milliseconds timeout);
    // Both are no-ops once done: the stand-in serves exactly one client.
    void ensure_listening();
    void ensure_client();
    // Listen on after the client is accepted, until the stand-in exits, as a
    // converter slow to shut down does: a later client is queued, never served.
    void keep_listening();

    const std::string& raw_request() const { return raw_request_; }
    // False once the client is gone; the caller stops sending then.
    bool send(std::string_view bytes);
    void close_orderly();
    void reset();
    // Gives the client a bounded chance to close first, so it never sees a surprise close.
    void finish();

private:
    void record_request() const;
    void record_ending(peer_ending ending) const;

    session_settings settings_;
    connection connection_;
    bool client_taken_ = false;
    std::string raw_request_;
};

}  // namespace vek_standin
