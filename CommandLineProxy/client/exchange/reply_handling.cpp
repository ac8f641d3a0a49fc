// Reply kinds, their texts, and what error codes do to the exit status.
#include "exchange/reply_handling.hpp"

#include <string>

#include "protocol/error_code.hpp"
#include "protocol/frame_cutter.hpp"
#include "protocol/markers.hpp"
#include "protocol/text_encoding.hpp"

namespace vek {
namespace {

constexpr std::string_view invalid_code_message = "Error: Error code is not valid";

// Where each kind marker first occurs in a body. Every marker begins with '@',
// so one pass over the body's '@'s finds them all, where a search per kind
// would read a large body four times.
struct KindMarkers {
    bool complete = false;
    std::size_t error = std::string_view::npos;
    std::size_t warning = std::string_view::npos;
    std::size_t status = std::string_view::npos;
};

bool marker_at(std::string_view message, std::size_t at, std::string_view marker) {
    return message.compare(at, marker.size(), marker) == 0;
}

static_assert(markers::complete[1] == 'C' && markers::error[1] == 'E' && markers::warning[1] == 'W' &&
                  markers::status[1] == 'S',
              "find_kind_markers tells the markers apart by their second letter");

KindMarkers find_kind_markers(std::string_view message) {
    KindMarkers found;
    const auto note_first = [&](std::size_t& first, std::size_t at, std::string_view marker) {
        if (first == std::string_view::npos && marker_at(message, at, marker)) first = at;
    };
    for (std::size_t at = message.find('@'); at != std::string_view::npos; at = message.find('@', at + 1)) {
        // The letter after the '@' tells which marker can start here, so each
        // '@' costs one comparison, not four.
        switch (at + 1 < message.size() ? message[at + 1] : '\0') {
            case 'C':
                if (marker_at(message, at, markers::complete)) {
                    found.complete = true;  // decides whatever else the body holds
                    return found;
                }
                break;
            case 'E':
                note_first(found.error, at, markers::error);
                break;
            case 'W':
                note_first(found.warning, at, markers::warning);
                break;
            case 'S':
                note_first(found.status, at, markers::status);
                break;
            default:
                break;
        }
    }
    return found;
}

std::string_view text_after(std::string_view message, std::size_t marker_at, std::string_view marker) {
    return message.substr(marker_at + marker.size());
}

void handle_error_reply(std::string_view message, std::size_t error_at, ReplySink& sink) {
    std::string_view error_text;
    const std::size_t code_end_at = message.find(markers::error_code_end);
    if (code_end_at != std::string_view::npos) {
        const std::size_t code_at = error_at + markers::error.size();
        // A code end marker in front of the error marker leaves the code
        // running to the end of the message.
        const std::string_view code_text =
            code_end_at >= code_at ? message.substr(code_at, code_end_at - code_at) : message.substr(code_at);
        if (const auto code = parse_error_code(code_text)) {
            sink.set_exit_code(*code);
        } else {
            sink.set_exit_code(1);
            sink.write_line(ConsoleStream::error, invalid_code_message);
        }
        error_text = text_after(message, code_end_at, markers::error_code_end);
    }
    sink.write_line(ConsoleStream::error, error_text);
}

}  // namespace

bool handle_reply(std::string_view message, ReplySink& sink) {
    const KindMarkers found = find_kind_markers(message);
    if (found.complete) return true;
    // The first kind in this order that occurs anywhere decides, wherever the
    // others stand.
    if (found.error != std::string_view::npos) {
        handle_error_reply(message, found.error, sink);
    } else if (found.warning != std::string_view::npos) {
        sink.write_line(ConsoleStream::log, text_after(message, found.warning, markers::warning));
    } else if (found.status != std::string_view::npos) {
        sink.write_line(ConsoleStream::output, text_after(message, found.status, markers::status));
    }
    return false;
}

RepliesHandled handle_replies(std::string_view received, ReplySink& sink) {
    std::size_t position = 0;
    // Holds a body only when it had to be converted; reused from frame to frame.
    std::string converted;
    while (const auto body = extract_message(received, position)) {
        // An empty body says nothing; the frames after it still count.
        if (body->empty()) continue;
        if (handle_reply(utf8_to_ansi_view(*body, converted), sink)) return {position, true};
    }
    return {unfinished_frame_start(received, position), false};
}

}  // namespace vek
