// The marker texts of the converter protocol, defined once for the request and the replies.
#pragma once

#include <cstddef>
#include <cstring>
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

// Whether `marker` begins at `at` in `text` (not where the text ends first).
// Inlined with a marker's constant length, the comparison needs no call: it
// runs at every '@' of every reply.
inline bool marker_at(std::string_view text, std::size_t at, std::string_view marker) {
    return at <= text.size() && text.size() - at >= marker.size() &&
           std::memcmp(text.data() + at, marker.data(), marker.size()) == 0;
}

}  // namespace vek::markers
