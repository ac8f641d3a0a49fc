// The exit statuses the CLI chooses itself; every other one is an error code the converter sent.
#pragma once

#include <cstdint>

namespace vek::exit_status {

inline constexpr std::int32_t success = 0;
// Anything that kept the conversion from being known to have gone well: nothing started or sent,
// no converter, a connection that ended before completion, a reply's code that is not valid.
inline constexpr std::int32_t failure = 1;

}  // namespace vek::exit_status
