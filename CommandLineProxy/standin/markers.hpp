// Marker strings of the converter's wire protocol, defined once for the whole stand-in.
#pragma once

#include <string_view>

namespace vek_standin::markers {

inline constexpr std::string_view frame_start = "@VEK@";
inline constexpr std::string_view frame_end = "@VEK_END@";
inline constexpr std::string_view argument_separator = "|||";
inline constexpr std::string_view status = "@STATUS@";
inline constexpr std::string_view warning = "@WARNING@";
inline constexpr std::string_view error = "@ERROR@";
inline constexpr std::string_view error_code_end = "@ERROR_CODE_END@";
inline constexpr std::string_view complete = "@COMPLETE@";

}  // namespace vek_standin::markers
