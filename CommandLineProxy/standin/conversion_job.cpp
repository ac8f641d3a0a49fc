// The default behaviour: a small real conversion (line endings) driven by the request's arguments.
#include "conversion_job.hpp"

#include "file_names.hpp"
#include "files.hpp"
#include "frames.hpp"
#include "line_endings.hpp"
#include "output_file.hpp"

#include <optional>

namespace vek_standin {
namespace {

// Converts the line endings of one file and reports the course of it as a list of reply frames.
// The frames are gathered in order and returned together at the end, so nothing is sent from here.
// Failures do not throw: finish_with_error adds an error frame with code 2 for usage, 3 for
// reading or 4 for writing, and then the completion.
constexpr const char* usage_text = "Usage: VEK-Converter-CLI INPUT OUTPUT [lf|crlf]";

std::string unnameable(const std::string& role, const std::string& name) {
    return "Cannot name " + role + " file in the locale's encoding (" + file_name_encoding() + "): " + name;
}

}  // namespace

std::vector<std::string> run_conversion_job(const std::vector<std::string>& arguments) {
    std::vector<std::string> replies;
    const auto finish_with_error = [&](int code, const std::string& text) {
        replies.push_back(error_frame(std::to_string(code), text));
        replies.push_back(complete_frame());
        return replies;
    };

    std::optional<line_ending> target = line_ending::lf;
    if (arguments.size() == 3) {
        target = parse_line_ending_name(arguments[2]);
    }
    if (arguments.size() < 2 || arguments.size() > 3 || !target) {
        return finish_with_error(2, usage_text);
    }
    const std::string& input_name = arguments[0];
    const std::string& output_name = arguments[1];
    const std::string label(line_ending_label(*target));

    replies.push_back(status_frame("Converting " + input_name + " to " + output_name + " (" + label + ")"));

    // Arguments arrive as UTF-8 whatever the locale's encoding is. Both names are settled before
    // anything is opened: a run that cannot name its output reads nothing either.
    const auto input_path = path_from_utf8_name(input_name);
    if (!input_path) {
        return finish_with_error(3, unnameable("input", input_name));
    }
    const auto output_path = path_from_utf8_name(output_name);
    if (!output_path) {
        return finish_with_error(4, unnameable("output", output_name));
    }
    const auto input = read_whole_file(*input_path);
    if (!input) {
        return finish_with_error(3, "Cannot read input file: " + input_name);
    }
    const auto converted = normalise_line_endings(*input, *target);
    if (converted.had_mixed_line_endings) {
        replies.push_back(warning_frame(input_name + " had mixed line endings; all are now " + label));
    }
    if (converted.added_final_line_end) {
        replies.push_back(warning_frame(input_name + " did not end with a line end; one was added"));
    }
    if (!write_output_file(*output_path, converted.text)) {
        return finish_with_error(4, "Cannot write output file: " + output_name);
    }
    replies.push_back(status_frame("Wrote " + std::to_string(converted.line_count) + " lines to " + output_name));
    replies.push_back(complete_frame());
    return replies;
}

}  // namespace vek_standin
