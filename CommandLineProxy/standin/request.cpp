// Decodes the single request the CLI sends into its argument list.
#include "request.hpp"

#include "markers.hpp"

namespace vek_standin {

// Strips the leading start marker if there is one and splits the rest at each argument separator,
// keeping empty arguments.
std::vector<std::string> decode_request(std::string_view raw_request) {
    std::string_view text = raw_request;
    if (text.substr(0, markers::frame_start.size()) == markers::frame_start) {
        text.remove_prefix(markers::frame_start.size());
    }

    std::vector<std::string> arguments;
    // Without this check an empty request would come out as one empty argument instead of none.
    if (text.empty()) {
        return arguments;
    }
    for (;;) {
        const auto separator = text.find(markers::argument_separator);
        if (separator == std::string_view::npos) {
            // The text after the last separator is an argument too, even if empty: a request
            // ending in a separator gets a final empty one.
            arguments.emplace_back(text);
            return arguments;
        }
        arguments.emplace_back(text.substr(0, separator));
        text.remove_prefix(separator + markers::argument_separator.size());
    }
}

}  // namespace vek_standin
