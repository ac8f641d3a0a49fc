// Plays a parsed scenario against the one client, top to bottom.
#include "scenario_runner.hpp"

#include "abrupt_end.hpp"
#include "bulk_frames.hpp"
#include "frames.hpp"

#include <chrono>
#include <iostream>
#include <thread>

namespace vek_standin {
namespace {

// Repeated sends are batched into writes of about this size: one write per frame
// would make "repeat 100000 ..." crawl.
constexpr std::size_t batch_bytes = std::size_t{64} * 1024;

// Builds the bytes for one run of a send step; repeats reuse them. Raw text takes the default
// branch and goes out without any frame.
std::string bytes_to_send(const scenario_step& step) {
    switch (step.action) {
        case scenario_action::send_status:
            return status_frame(step.text);
        case scenario_action::send_warning:
            return warning_frame(step.text);
        case scenario_action::send_error:
            return error_frame(step.error_code, step.text);
        case scenario_action::send_complete:
            return complete_frame();
        default:
            return step.text;
    }
}

bool is_send(scenario_action action) {
    return action == scenario_action::send_status || action == scenario_action::send_warning ||
           action == scenario_action::send_error || action == scenario_action::send_complete ||
           action == scenario_action::send_raw;
}

// Bulk frames go out in writes this large: a 100 MB text or 100,000 frames then
// reach the client in bursts, as from a fast converter.
constexpr std::size_t bulk_piece_bytes = std::size_t{1024} * 1024;

bool is_bulk_send(scenario_action action) {
    return action == scenario_action::send_fill_status || action == scenario_action::send_count_status;
}

// Runs the whole bulk send once per repeat and stops at the first one that reports failure. The
// fill branch calls front(), which needs the non-empty text that the parser guarantees.
bool send_bulk(client_session& session, const scenario_step& step) {
    const piece_sink to_client = [&session](std::string_view piece) { return session.send(piece); };
    for (std::uint64_t i = 0; i < step.repeat_count; ++i) {
        const bool sent = step.action == scenario_action::send_fill_status
                              ? send_fill_status(step.number, step.text.front(), bulk_piece_bytes, to_client)
                              : send_count_status(step.number, step.text, bulk_piece_bytes, to_client);
        if (!sent) {
            return false;
        }
    }
    return true;
}

bool send_repeated(client_session& session, const std::string& piece, std::uint64_t count) {
    // A single send goes straight out, without a copy into the batch.
    if (count == 1) {
        return session.send(piece);
    }
    std::string batch;
    for (std::uint64_t i = 0; i < count; ++i) {
        batch.append(piece);
        // The size is tested after appending, so a batch holds whole pieces and may run past the
        // limit by less than one. Pieces of 100 bytes go out 656 at a time, as 65600 bytes.
        if (batch.size() >= batch_bytes) {
            if (!session.send(batch)) {
                return false;
            }
            batch.clear();
        }
    }
    // Sends what is left below the limit; an empty batch means there is nothing more to write,
    // which counts as success.
    return batch.empty() || session.send(batch);
}

// Thrown to leave the script from inside a step, carrying the exit status; play() catches it, so
// it does not get out of this class.
struct stop_script {
    int exit_status;
};

class scenario_player {
public:
    explicit scenario_player(client_session& session) : session_(session) {}

    int play(const std::vector<scenario_step>& steps) {
        try {
            for (const auto& step : steps) {
                play_step(step);
            }
        } catch (const stop_script& stop) {
            return stop.exit_status;
        }
        // Reached when every step has run; a script stopped early returns above without finish().
        session_.finish();
        return exit_status_;
    }

private:
    void play_step(const scenario_step& step) {
        // A step repeated zero times must return before the connection check, or "repeat 0 status
        // x" would still ask for a client.
        if (step.repeat_count == 0) {
            return;
        }
        // Asking here lets a script send without an accept line of its own.
        if (needs_connection(step.action)) {
            session_.ensure_client();
        }
        if (is_bulk_send(step.action)) {
            // The closed flag is tested first, so no send is tried after a close or reset. The
            // script then ends with the status set so far, 0 by default.
            if (connection_closed_ || !send_bulk(session_, step)) {
                throw stop_script{exit_status_};
            }
            return;
        }
        if (is_send(step.action)) {
            // Sending after a close, or to a client that left, ends the script quietly.
            if (connection_closed_ || !send_repeated(session_, bytes_to_send(step), step.repeat_count)) {
                throw stop_script{exit_status_};
            }
            return;
        }
        // Other actions really run each time: "repeat 3 pause 100" sleeps three times for 100
        // milliseconds.
        for (std::uint64_t i = 0; i < step.repeat_count; ++i) {
            play_once(step);
        }
    }

    void play_once(const scenario_step& step) {
        switch (step.action) {
            case scenario_action::pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.number));
                break;
            case scenario_action::set_accept_timeout:
                session_.set_accept_timeout(std::chrono::milliseconds(step.number));
                break;
            case scenario_action::listen:
                session_.ensure_listening();
                break;
            case scenario_action::keep_listening:
                session_.keep_listening();
                break;
            case scenario_action::accept:
                break;  // ensure_client() already did the work
            case scenario_action::close:
                session_.close_orderly();
                connection_closed_ = true;
                break;
            case scenario_action::reset:
                session_.reset();
                connection_closed_ = true;
                break;
            case scenario_action::set_exit_status:
                exit_status_ = static_cast<int>(step.number);
                break;
            case scenario_action::exit_now:
                throw stop_script{static_cast<int>(step.number)};
            case scenario_action::crash:
                end_abruptly();
            case scenario_action::say:
                // Written straight to the console that the CLI shares, so that a test can see when
                // the converter reached this point (for example just before it exits). Text and line
                // end in one write: a line of the CLI's must not land between them.
                std::cerr << step.text + '\n' << std::flush;
                break;
            default:
                break;
        }
    }

    client_session& session_;
    int exit_status_ = 0;
    // Set by close and reset and not cleared again, so one script cannot go on to send to a second
    // client.
    bool connection_closed_ = false;
};

}  // namespace

// Each call makes a new player, so the status starts at 0 and the connection counts as open.
int run_scenario(const std::vector<scenario_step>& steps, client_session& session) {
    return scenario_player(session).play(steps);
}

}  // namespace vek_standin
