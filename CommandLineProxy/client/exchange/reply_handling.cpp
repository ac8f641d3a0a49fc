// Reply kinds, their texts, and what error codes do to the exit status.
#include "exchange/reply_handling.hpp"

#include <string>

#include "protocol/error_code.hpp"
#include "protocol/frame_cutter.hpp"
#include "protocol/frame_scan.hpp"
#include "protocol/markers.hpp"
#include "protocol/reply_kinds.hpp"
#include "protocol/text_encoding.hpp"

namespace vek {
namespace {

constexpr std::string_view invalid_code_message = "Error: Error code is not valid";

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

// Acts on one message whose kind markers are known.
bool dispatch_reply(std::string_view message, const KindMarkers& found, ReplySink& sink) {
    if (found.complete != std::string_view::npos) return true;  // decides whatever else the body holds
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

}  // namespace

bool handle_reply(std::string_view message, ReplySink& sink) {
    return dispatch_reply(message, find_kind_markers(message), sink);
}

RepliesHandled handle_replies(std::string_view received, ReplySink& sink) {
    // Where the console's encoding is UTF-8, a well-formed body is shown as it
    // came, and what the frame scan learnt about it saves another pass.
    const bool shown_as_received = narrow_encoding_is_utf8();
    std::size_t position = 0;
    while (const auto frame = scan_next_frame(received, position)) {
        // An empty body says nothing; the frames after it still count.
        if (frame->body.empty()) continue;
        const bool completed = shown_as_received && frame->message_is_utf8
                                   ? dispatch_reply(frame->body.substr(0, frame->message_size), frame->kinds, sink)
                                   : handle_reply(utf8_to_ansi(frame->body), sink);
        if (completed) return {position, true};
    }
    return {unfinished_frame_start(received, position), false};
}

}  // namespace vek
