// Reading the code of an error reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vek {

// A decimal 32-bit signed integer: an optional sign, digits, nothing else.
// Returns nothing for any other text.
std::optional<std::int32_t> parse_error_code(std::string_view code_text);

}  // namespace vek
