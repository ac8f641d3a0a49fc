// The stand-in's single client from its point of view: listen, take one request, answer, let go.
#include "client_session.hpp"

#include <fstream>

namespace vek_standin {
namespace {

constexpr std::uint16_t converter_port = 8086;
constexpr std::chrono::milliseconds request_idle_limit{100};
// A client trickling bytes forever must not keep the stand-in alive.
constexpr std::chrono::milliseconds request_total_limit{10000};
constexpr std::chrono::milliseconds write_limit{10000};
constexpr std::chrono::milliseconds peer_close_limit{5000};
constexpr int network_failure_status = 3;

}  // namespace

client_session::client_session(session_settings settings) : settings_(std::move(settings)) {}

void client_session::set_accept_timeout(std::chrono::milliseconds timeout) { settings_.accept_timeout = timeout; }

void client_session::ensure_listening() {
    if (client_taken_ || connection_.is_listening()) {
        return;
    }
    try {
        connection_.listen(converter_port);
    } catch (const network_failure& failure) {
        throw standin_failure(failure.what(), network_failure_status);
    }
}

void client_session::keep_listening() {
    ensure_listening();
    connection_.keep_listening_after_accept();
}

void client_session::ensure_client() {
    if (client_taken_) {
        return;
    }
    ensure_listening();
    client_taken_ = true;
    if (!connection_.accept_one(settings_.accept_timeout)) {
        throw standin_failure("no client connected within " + std::to_string(settings_.accept_timeout.count()) + " ms",
                              network_failure_status);
    }
    raw_request_ = connection_.read_until_idle(request_idle_limit, request_total_limit);
    record_request();
}

void client_session::record_request() const {
    if (!settings_.request_record_file) {
        return;
    }
    std::ofstream out(*settings_.request_record_file, std::ios::binary | std::ios::trunc);
    out.write(raw_request_.data(), static_cast<std::streamsize>(raw_request_.size()));
    out.close();
    if (out.fail()) {
        throw standin_failure("cannot write request record " + settings_.request_record_file->string(), 2);
    }
}

bool client_session::send(std::string_view bytes) {
    switch (connection_.write(bytes, write_limit)) {
        case write_outcome::sent:
            return true;
        case write_outcome::timed_out:
            throw standin_failure("client stopped reading for " + std::to_string(write_limit.count()) + " ms",
                                  network_failure_status);
        case write_outcome::peer_gone:
        default:
            return false;
    }
}

void client_session::close_orderly() { connection_.close_orderly(); }

void client_session::reset() { connection_.reset(); }

void client_session::finish() {
    if (connection_.is_connected()) {
        connection_.wait_for_peer_close(peer_close_limit);
    }
}

}  // namespace vek_standin
