// The stand-in's single client from its point of view: listen, take one request, answer, let go.
#include "client_session.hpp"

#include <fstream>
#include <string_view>

namespace vek_standin {
namespace {

// Leads one connection through its stages: listen, accept, read the request until it falls idle,
// send, and wait for the client to close. ensure_client performs the first three on demand and has
// to come before send, which otherwise finds no open socket and returns false. Network and file
// trouble becomes a standin_failure with its exit status, while a client that has merely gone away
// does not throw.
constexpr std::uint16_t converter_port = 8086;
constexpr std::chrono::milliseconds request_idle_limit{100};
// A client trickling bytes forever must not keep the stand-in alive.
constexpr std::chrono::milliseconds request_total_limit{10000};
constexpr std::chrono::milliseconds write_limit{10000};
constexpr std::chrono::milliseconds peer_close_limit{5000};
constexpr int network_failure_status = 3;
constexpr int record_failure_status = 2;

void write_record(const std::filesystem::path& file, std::string_view bytes, const std::string& what) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, so that an error in writing out the buffered bytes is noticed too.
    out.close();
    if (out.fail()) {
        throw standin_failure("cannot write " + what + " " + file.string(), record_failure_status);
    }
}

std::string_view ending_name(peer_ending ending) {
    switch (ending) {
        case peer_ending::closed:
            return "closed\n";
        case peer_ending::reset:
            return "reset\n";
        case peer_ending::timed_out:
            return "timeout\n";
        case peer_ending::failed:
        default:
            return "failed\n";
    }
}

}  // namespace

client_session::client_session(session_settings settings) : settings_(std::move(settings)) {}

// Has an effect only before ensure_client has begun to accept.
void client_session::set_accept_timeout(std::chrono::milliseconds timeout) { settings_.accept_timeout = timeout; }

void client_session::ensure_listening() {
    // Accepting normally closes the listener, so without client_taken_ a later call would bind the
    // port again.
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
    // Must be set before the client is accepted, since accept_one decides then whether to close
    // the listener.
    connection_.keep_listening_after_accept();
}

void client_session::ensure_client() {
    if (client_taken_) {
        return;
    }
    ensure_listening();
    client_taken_ = true;
    bool accepted = false;
    try {
        accepted = connection_.accept_one(settings_.accept_timeout);
    } catch (const network_failure& failure) {
        throw standin_failure(failure.what(), network_failure_status);
    }
    if (!accepted) {
        const std::string within = " within " + std::to_string(settings_.accept_timeout.count()) + " ms";
        // Where clients came and were turned away, the one that was waited for is this user's own.
        const std::size_t turned_away = connection_.turned_away();
        throw standin_failure(turned_away == 0 ? "no client connected" + within
                                               : "no client of this user's program connected" + within + " (" +
                                                     std::to_string(turned_away) + " others were turned away)",
                              network_failure_status);
    }
    raw_request_ = connection_.read_until_idle(request_idle_limit, request_total_limit);
    record_request();
}

void client_session::record_request() const {
    if (settings_.request_record_file) {
        write_record(*settings_.request_record_file, raw_request_, "request record");
    }
}

void client_session::record_ending(peer_ending ending) const {
    if (settings_.ending_record_file) {
        write_record(*settings_.ending_record_file, ending_name(ending), "ending record");
    }
}

bool client_session::send(std::string_view bytes) {
    switch (connection_.write(bytes, write_limit)) {
        case write_outcome::sent:
            return true;
        case write_outcome::timed_out:
            // A client that is connected but not reading is a failure of the run; one that has
            // gone only makes send return false.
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
    // After close_orderly or reset the socket is already closed, so no ending is recorded.
    if (!connection_.is_connected()) {
        return;
    }
    std::string later_bytes;
    const peer_ending ending = connection_.wait_for_peer_close(peer_close_limit, later_bytes);
    // The request record is to hold everything the client sent: a client that wrote more after
    // its request (its console lines, say) shows there.
    if (!later_bytes.empty()) {
        raw_request_ += later_bytes;
        // Writes the whole record again, as write_record truncates the file.
        record_request();
    }
    record_ending(ending);
}

}  // namespace vek_standin
