// Reply kinds, their texts, and what error codes do to the exit status.
#include "exchange/reply_handling.hpp"

#include <string>

#include "protocol/error_code.hpp"
#include "protocol/frame_cutter.hpp"
#include "protocol/frame_scan.hpp"
#include "protocol/markers.hpp"
#include "protocol/reply_kinds.hpp"
#include "protocol/utf8_repair.hpp"

namespace vek {
namespace {

constexpr std::string_view invalid_code_message = "Error: Error code is not valid";

// One body's text that counts (in front of its first NUL), as received. Kinds,
// codes and text boundaries are all read here, in UTF-8: converted first, a
// double-byte code page could end a character with the '@' of a marker that
// the converter never sent.
struct Message {
    std::string_view text;
    bool well_formed;  // nothing in `text` needs repair

    void show(ReplySink& sink, ConsoleStream stream, std::size_t marker_at, std::string_view marker) const {
        show_text(sink, stream, text.substr(marker_at + marker.size()));
    }
    void show_text(ReplySink& sink, ConsoleStream stream, std::string_view part) const {
        // A well-formed body, the usual case however large, goes on without a copy.
        if (well_formed) {
            sink.write_line(stream, part);
        } else {
            sink.write_line(stream, repair_utf8(part));
        }
    }
};

void handle_error_reply(const Message& message, std::size_t error_at, ReplySink& sink) {
    const std::size_t code_end_at = message.text.find(markers::error_code_end);
    if (code_end_at == std::string_view::npos) {
        sink.write_line(ConsoleStream::error, {});
        return;
    }
    const std::size_t code_at = error_at + markers::error.size();
    // A code end marker in front of the error marker leaves the code running
    // to the end of the message.
    const std::string_view code_text =
        code_end_at >= code_at ? message.text.substr(code_at, code_end_at - code_at) : message.text.substr(code_at);
    if (const auto code = parse_error_code(code_text)) {
        sink.set_exit_code(*code);
    } else {
        sink.set_exit_code(1);
        sink.write_line(ConsoleStream::error, invalid_code_message);
    }
    message.show(sink, ConsoleStream::error, code_end_at, markers::error_code_end);
}

// Acts on one message whose kind markers are known.
bool dispatch_reply(const Message& message, const KindMarkers& found, ReplySink& sink) {
    if (found.complete != std::string_view::npos) return true;  // decides whatever else the body holds
    // The first kind in this order that occurs anywhere decides, wherever the
    // others stand.
    if (found.error != std::string_view::npos) {
        handle_error_reply(message, found.error, sink);
    } else if (found.warning != std::string_view::npos) {
        message.show(sink, ConsoleStream::log, found.warning, markers::warning);
    } else if (found.status != std::string_view::npos) {
        message.show(sink, ConsoleStream::output, found.status, markers::status);
    }
    return false;
}

}  // namespace

bool handle_reply(std::string_view body, ReplySink& sink) {
    const std::string_view text = body.substr(0, body.find('\0'));
    return dispatch_reply({text, well_formed_utf8_length(text) == text.size()}, find_kind_markers(text), sink);
}

RepliesHandled handle_replies(std::string_view received, ReplySink& sink) {
    std::size_t position = 0;
    while (const auto frame = scan_next_frame(received, position)) {
        // An empty body says nothing; the frames after it still count.
        if (frame->body.empty()) continue;
        // The frame scan has learnt all that handle_reply would, in its one pass.
        const Message message{frame->body.substr(0, frame->message_size), frame->message_is_utf8};
        if (dispatch_reply(message, frame->kinds, sink)) return {position, true};
    }
    return {unfinished_frame_start(received, position), false};
}

}  // namespace vek
