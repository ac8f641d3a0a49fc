// The request's bytes on the wire.
#pragma once

#include <string>
#include <string_view>

namespace vek {

// "@VEK@" followed by the argument text, which is UTF-8 already.
std::string build_request(std::string_view argument_text);

}  // namespace vek
