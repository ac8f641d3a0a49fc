// The marker texts of the converter protocol, defined once for the request and the replies.
#pragma once

#include <string_view>

namespace vek::markers {

// Opens the request and every reply frame.
inline constexpr std::string_view frame_start = "@VEK@";
// Closes every reply frame; the request has no end marker.
inline constexpr std::string_view frame_end = "@VEK_END@";

inline constexpr std::string_view complete = "@COMPLETE@";
inline constexpr std::string_view error = "@ERROR@";
inline constexpr std::string_view error_code_end = "@ERROR_CODE_END@";
inline constexpr std::string_view warning = "@WARNING@";
inline constexpr std::string_view status = "@STATUS@";

// Separates the forwarded arguments inside the request.
inline constexpr std::string_view argument_separator = "|||";

}  // namespace vek::markers
