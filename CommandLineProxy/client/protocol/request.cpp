// Request framing.
#include "protocol/request.hpp"

#include "protocol/markers.hpp"
#include "protocol/text_encoding.hpp"

namespace vek {

std::string build_request(std::string_view argument_text) {
    std::string framed(markers::frame_start);
    framed += argument_text;
    return ansi_to_utf8(framed);
}

}  // namespace vek
