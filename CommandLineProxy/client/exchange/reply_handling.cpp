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
        const std::string_view code_text = code_end_at >= code_at ? message.substr(code_at, code_end_at - code_at)
                                                                  : message.substr(code_at);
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
    if (message.find(markers::complete) != std::string_view::npos) return true;
    // The first kind in this order that occurs anywhere decides, wherever the
    // others stand.
    if (const std::size_t at = message.find(markers::error); at != std::string_view::npos) {
        handle_error_reply(message, at, sink);
    } else if (const std::size_t at = message.find(markers::warning); at != std::string_view::npos) {
        sink.write_line(ConsoleStream::log, text_after(message, at, markers::warning));
    } else if (const std::size_t at = message.find(markers::status); at != std::string_view::npos) {
        sink.write_line(ConsoleStream::output, text_after(message, at, markers::status));
    }
    return false;
}

RepliesHandled handle_replies(std::string_view received, ReplySink& sink) {
    std::size_t position = 0;
    while (const auto body = extract_message(received, position)) {
        // An empty body says nothing; the frames after it still count.
        if (body->empty()) continue;
        if (handle_reply(utf8_to_ansi(*body), sink)) return {position, true};
    }
    return {unfinished_frame_start(received, position), false};
}

}  // namespace vek
