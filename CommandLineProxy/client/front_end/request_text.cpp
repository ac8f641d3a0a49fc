// Joining the forwarded arguments.
#include "front_end/request_text.hpp"

#include "protocol/markers.hpp"

namespace vek {

std::string join_arguments(const std::vector<std::string>& arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Tests the index, not whether `joined` is empty: after an empty first argument, the
        // second still needs its separator.
        if (i > 0) joined += markers::argument_separator;
        joined += arguments[i];
    }
    return joined;
}

}  // namespace vek
