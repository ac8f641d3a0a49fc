// Normalises the line endings of a text to one style, noting what it had to fix.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vek_standin {

enum class line_ending { lf, crlf };

struct line_ending_conversion {
    std::string text;
    std::size_t line_count = 0;
    bool had_mixed_line_endings = false;
    bool added_final_line_end = false;
};

// Accepts the names the CLI's users type: "lf" or "crlf".
std::optional<line_ending> parse_line_ending_name(std::string_view name);
std::string_view line_ending_label(line_ending ending);

// CRLF, lone CR and LF each count as one line end; an unterminated last line gets one.
line_ending_conversion normalise_line_endings(std::string_view input, line_ending target);

}  // namespace vek_standin
