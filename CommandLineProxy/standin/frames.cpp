// Builds the reply frames the converter sends back to the CLI.
#include "frames.hpp"

#include "markers.hpp"

namespace vek_standin {

// Wraps each message body in the protocol's start and end markers: the kind-specific builders put
// their own marker first and pass the body to frame(), which copies it unescaped.
std::string frame(std::string_view body) {
    std::string framed;
    framed.reserve(markers::frame_start.size() + body.size() + markers::frame_end.size());
    framed.append(markers::frame_start).append(body).append(markers::frame_end);
    return framed;
}

std::string status_frame(std::string_view text) { return frame(std::string(markers::status).append(text)); }

std::string warning_frame(std::string_view text) { return frame(std::string(markers::warning).append(text)); }

// The code has an end marker of its own, so the boundary between code and text stays visible even
// when either is empty.
std::string error_frame(std::string_view code, std::string_view text) {
    std::string body(markers::error);
    body.append(code).append(markers::error_code_end).append(text);
    return frame(body);
}

std::string complete_frame() { return frame(markers::complete); }

}  // namespace vek_standin
