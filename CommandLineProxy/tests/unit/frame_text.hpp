// Reply frames as the converter sends them, for tests that build reply streams.
#pragma once

#include <string>

namespace vek {

inline std::string frame(const std::string& body) { return "@VEK@" + body + "@VEK_END@"; }

}  // namespace vek
