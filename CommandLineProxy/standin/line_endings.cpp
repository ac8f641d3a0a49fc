// Normalises the line endings of a text to one style, noting what it had to fix.
#include "line_endings.hpp"

namespace vek_standin {

// Maps a style name to a line ending and rewrites a text so that each line ends in that style. The
// rewrite is a single pass that copies ordinary bytes, replaces line ends and records which kinds
// it met. Names match exactly, so "LF" in capitals yields nothing.
std::optional<line_ending> parse_line_ending_name(std::string_view name) {
    if (name == "lf") {
        return line_ending::lf;
    }
    if (name == "crlf") {
        return line_ending::crlf;
    }
    return std::nullopt;
}

std::string_view line_ending_label(line_ending ending) { return ending == line_ending::lf ? "LF" : "CRLF"; }

line_ending_conversion normalise_line_endings(std::string_view input, line_ending target) {
    const std::string_view line_end = target == line_ending::lf ? "\n" : "\r\n";
    line_ending_conversion result;
    result.text.reserve(input.size() + input.size() / 16 + 2);

    bool seen_crlf = false;
    bool seen_lone_cr = false;
    bool seen_lf = false;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '\r') {
            // The pair is consumed as one line end; "a\r\r\nb" therefore holds a lone CR and then
            // a CRLF, which counts two and marks the text as mixed.
            if (i + 1 < input.size() && input[i + 1] == '\n') {
                seen_crlf = true;
                ++i;
            } else {
                seen_lone_cr = true;
            }
        } else if (c == '\n') {
            seen_lf = true;
        } else {
            result.text.push_back(c);
            continue;
        }
        result.text.append(line_end);
        ++result.line_count;
    }

    // Empty input stays empty with zero lines, while "a\nb" gains a line end after b and counts
    // two.
    const bool last_line_open = !input.empty() && input.back() != '\n' && input.back() != '\r';
    if (last_line_open) {
        result.text.append(line_end);
        ++result.line_count;
        result.added_final_line_end = true;
    }
    result.had_mixed_line_endings = (int{seen_crlf} + int{seen_lone_cr} + int{seen_lf}) > 1;
    return result;
}

}  // namespace vek_standin
