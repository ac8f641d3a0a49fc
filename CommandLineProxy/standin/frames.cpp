// Builds the reply frames the converter sends back to the CLI.
#include "frames.hpp"

#include "markers.hpp"

namespace vek_standin {
namespace {

std::string framed(std::string_view body) {
    std::string frame;
    frame.reserve(markers::frame_start.size() + body.size() + markers::frame_end.size());
    frame.append(markers::frame_start).append(body).append(markers::frame_end);
    return frame;
}

}  // namespace

std::string status_frame(std::string_view text) { return framed(std::string(markers::status).append(text)); }

std::string warning_frame(std::string_view text) { return framed(std::string(markers::warning).append(text)); }

std::string error_frame(std::string_view code, std::string_view text) {
    std::string body(markers::error);
    body.append(code).append(markers::error_code_end).append(text);
    return framed(body);
}

std::string complete_frame() { return framed(markers::complete); }

}  // namespace vek_standin
