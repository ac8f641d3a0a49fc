// Checking UTF-8 and replacing what is malformed, for the direct UTF-8 to UTF-8 path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vek {

// The length of the well-formed UTF-8 sequence at the front of `text`, or 0
// when it is malformed; then `malformed_length` is how many bytes form the
// malformed part (at least 1) that one replacement character stands for.
std::size_t utf8_sequence_length(std::string_view text, std::size_t& malformed_length);

// The length of the longest well-formed prefix of `text`: all of it when
// nothing needs repair.
std::size_t well_formed_utf8_length(std::string_view text);

// `text` with every malformed part replaced by U+FFFD.
std::string repair_utf8(std::string_view text);

}  // namespace vek
