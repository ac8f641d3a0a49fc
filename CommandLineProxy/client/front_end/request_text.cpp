// Joining the forwarded arguments, and whether the joined text reads back as typed.
#include "front_end/request_text.hpp"

#include "protocol/markers.hpp"

namespace vek {
namespace {

constexpr std::string_view separator = markers::argument_separator;
// The separator's character: one of it at an argument's end that meets the
// separator makes a longer run, which could be split elsewhere.
constexpr char bar = separator.front();

std::string line_about(std::size_t index, const std::string& what) {
    return "argument " + std::to_string(index + 1) + " " + what + "; nothing was started or sent";
}

// `end` is "begins" or "ends", `side` where the separator stands: "before" or "after".
std::string runs_into_separator(std::size_t index, const std::string& end, const std::string& side) {
    return line_about(index, end + " with " + bar + ", which runs into the separator " + std::string(separator) + " " +
                                 side + " it, so the converter could read the arguments otherwise");
}

}  // namespace

std::string join_arguments(const std::vector<std::string>& arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) joined += separator;
        joined += arguments[i];
    }
    return joined;
}

std::optional<std::string> misreadable_argument(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.find(separator) != std::string::npos) {
            return line_about(i, "holds the separator " + std::string(separator) +
                                     ", where the converter would split it into two arguments");
        }
        if (i > 0 && !argument.empty() && argument.front() == bar) return runs_into_separator(i, "begins", "before");
        if (i + 1 < arguments.size() && !argument.empty() && argument.back() == bar) {
            return runs_into_separator(i, "ends", "after");
        }
    }
    return std::nullopt;
}

}  // namespace vek
