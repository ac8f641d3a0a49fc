// Request framing.
#include "protocol/request.hpp"

#include "protocol/markers.hpp"

namespace vek {

// Appends the argument text unchanged and unescaped, so an empty one yields just "@VEK@".
std::string build_request(std::string_view argument_text) {
    std::string framed(markers::frame_start);
    framed += argument_text;
    return framed;
}

}  // namespace vek
