// The request's bytes on the wire.
#pragma once

#include <string>
#include <string_view>

namespace vek {

// "@VEK@" followed by the argument text, all in UTF-8; empty when the text
// cannot be converted.
std::string build_request(std::string_view argument_text);

}  // namespace vek
