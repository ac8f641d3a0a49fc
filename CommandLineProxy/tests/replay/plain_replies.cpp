// The plain model: one substring search per question, nothing kept between calls.
#include "plain_replies.hpp"

#include "protocol/error_code.hpp"
#include "protocol/markers.hpp"
#include "protocol/utf8_repair.hpp"

namespace vek::plain {

// The bodies are views into `stream`, so they are good only as long as its bytes are.
std::vector<std::string_view> frame_bodies(std::string_view stream) {
    std::vector<std::string_view> bodies;
    std::size_t position = 0;
    for (;;) {
        const std::size_t start = stream.find(markers::frame_start, position);
        if (start == std::string_view::npos) return bodies;
        // The search for the end starts behind the whole start marker, so the two cannot share a
        // byte: "@VEK@VEK_END@" holds no frame.
        const std::size_t body_start = start + markers::frame_start.size();
        const std::size_t end = stream.find(markers::frame_end, body_start);
        if (end == std::string_view::npos) return bodies;
        bodies.push_back(stream.substr(body_start, end - body_start));
        // Stays on the end marker rather than behind it, because its last byte may open the next
        // frame: "@VEK@a@VEK_END@VEK@b@VEK_END@" gives "a" and "b".
        position = end;
    }
}

// Without a NUL, find returns npos and substr takes the whole body.
std::string_view message_of(std::string_view body) { return body.substr(0, body.find('\0')); }

KindMarkers kind_markers(std::string_view message) {
    KindMarkers found;
    found.complete = message.find(markers::complete);
    found.error = message.find(markers::error);
    found.warning = message.find(markers::warning);
    found.status = message.find(markers::status);
    return found;
}

replay::Outcome replies(std::string_view stream) {
    using replay::Effect;
    replay::Outcome outcome;
    auto& effects = outcome.effects;
    const auto text_after = [](std::string_view message, std::size_t at, std::string_view marker) {
        return repair_utf8(message.substr(at + marker.size()));
    };
    for (const std::string_view body : frame_bodies(stream)) {
        const std::string_view message = message_of(body);
        const KindMarkers kinds = kind_markers(message);
        // A completion marker anywhere in the message wins over the other kinds. Effects of
        // earlier frames stay; later frames are not looked at.
        if (kinds.complete != std::string_view::npos) {
            outcome.completed = true;
            return outcome;
        }
        if (kinds.error != std::string_view::npos) {
            // Searched from the front of the message, so the match may lie before the error
            // marker.
            const std::size_t code_end = message.find(markers::error_code_end);
            if (code_end == std::string_view::npos) {
                // With no end to the code there is an empty error line and no exit effect.
                effects.push_back(Effect::line(ConsoleStream::error, ""));
                continue;
            }
            const std::size_t code_at = kinds.error + markers::error.size();
            // If the code's end lies in front of its beginning, everything behind the error marker
            // is taken as the code.
            const std::string_view code_text =
                code_end >= code_at ? message.substr(code_at, code_end - code_at) : message.substr(code_at);
            if (const auto code = parse_error_code(code_text)) {
                effects.push_back(Effect::exit(*code));
            } else {
                // An invalid code gives three effects in this order: exit 1, the fixed line, then
                // the message's own text from the push below, which valid codes share.
                effects.push_back(Effect::exit(1));
                effects.push_back(Effect::line(ConsoleStream::error, "Error: Error code is not valid"));
            }
            effects.push_back(
                Effect::line(ConsoleStream::error, text_after(message, code_end, markers::error_code_end)));
        } else if (kinds.warning != std::string_view::npos) {
            effects.push_back(Effect::line(ConsoleStream::log, text_after(message, kinds.warning, markers::warning)));
        } else if (kinds.status != std::string_view::npos) {
            // A message with none of the four markers adds no effect.
            effects.push_back(Effect::line(ConsoleStream::output, text_after(message, kinds.status, markers::status)));
        }
    }
    return outcome;
}

}  // namespace vek::plain
