// Parses a scenario file (the scripted behaviour of the stand-in) into steps.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vek_standin {

enum class scenario_action {
    pause,
    set_accept_timeout,
    listen,
    keep_listening,
    accept,
    send_status,
    send_warning,
    send_error,
    send_complete,
    send_raw,
    send_fill_status,
    send_count_status,
    close,
    reset,
    set_exit_status,
    exit_now,
    crash,
    say,
};

struct scenario_step {
    scenario_action action = scenario_action::pause;
    int line_number = 0;
    // How often the step runs; nested "repeat" prefixes multiply.
    std::uint64_t repeat_count = 1;
    // Milliseconds for pause/accept-timeout, the status for exit/exit-status, the
    // count of fill-status/count-status.
    std::uint64_t number = 0;
    // Error code, sent exactly as written ("-" in the file means empty).
    std::string error_code;
    // Decoded text of status/warning/error/say, the decoded bytes of raw, the one fill
    // byte of fill-status or the prefix of count-status.
    std::string text;
};

struct scenario_error : std::runtime_error {
    scenario_error(int line, const std::string& message) : std::runtime_error(message), line_number(line) {}
    int line_number;
};

// Throws scenario_error naming the first bad line.
std::vector<scenario_step> parse_scenario(std::string_view scenario_text);

// True for the steps that need a connected client before they can run.
bool needs_connection(scenario_action action);

}  // namespace vek_standin
