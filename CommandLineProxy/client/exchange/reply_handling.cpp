// Reply kinds, their texts, and what error codes do to the exit status.
#include "exchange/reply_handling.hpp"

#include <string>

#include "base/console.hpp"
#include "base/exit_status.hpp"
#include "protocol/error_code.hpp"
#include "protocol/markers.hpp"
#include "protocol/utf8_repair.hpp"

namespace vek {
namespace {

constexpr std::string_view invalid_code = "Error code is not valid";

// Kinds, codes and where texts begin are all read in the message as received,
// in UTF-8: converted first, a double-byte code page could end a character
// with the '@' of a marker that the converter never sent.
void show_text(const Frame& frame, std::string_view text, ConsoleStream stream, ReplySink& sink) {
    // A well-formed message, the usual case however large, goes on without a copy.
    if (frame.message_is_utf8) {
        sink.write_line(stream, text, {});
    } else {
        sink.write_line(stream, repair_utf8(text), {});
    }
}

// Shows everything in the message after `marker`, which begins at `marker_at`.
void show_after(const Frame& frame, std::size_t marker_at, std::string_view marker, ConsoleStream stream,
                ReplySink& sink) {
    show_text(frame, frame.message.substr(marker_at + marker.size()), stream, sink);
}

void handle_error_reply(const Frame& frame, ReplySink& sink) {
    const std::string_view message = frame.message;
    const std::size_t code_end_at = message.find(markers::error_code_end);
    if (code_end_at == std::string_view::npos) {
        sink.write_line(ConsoleStream::error, {}, {});
        return;
    }
    const std::size_t code_at = frame.kinds.error + markers::error.size();
    // A code end marker in front of the error marker leaves the code running
    // to the end of the message.
    const std::string_view code_text =
        code_end_at >= code_at ? message.substr(code_at, code_end_at - code_at) : message.substr(code_at);
    if (const auto code = parse_error_code(code_text)) {
        sink.set_exit_code(*code);
    } else {
        sink.set_exit_code(exit_status::failure);
        sink.write_line(ConsoleStream::error, error_prefix, invalid_code);
    }
    show_after(frame, code_end_at, markers::error_code_end, ConsoleStream::error, sink);
}

}  // namespace

bool handle_reply(const Frame& frame, ReplySink& sink) {
    const KindMarkers& found = frame.kinds;
    if (found.complete != std::string_view::npos) return true;  // decides whatever else the message holds
    // The first kind in this order that occurs anywhere decides, wherever the
    // others stand.
    if (found.error != std::string_view::npos) {
        handle_error_reply(frame, sink);
    } else if (found.warning != std::string_view::npos) {
        show_after(frame, found.warning, markers::warning, ConsoleStream::log, sink);
    } else if (found.status != std::string_view::npos) {
        show_after(frame, found.status, markers::status, ConsoleStream::output, sink);
    }
    return false;
}

}  // namespace vek
