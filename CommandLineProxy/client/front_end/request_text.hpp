// The request's argument text: the forwarded arguments joined by the separator.
#pragma once

#include <string>
#include <vector>

namespace vek {

// Arguments go byte for byte, neither quoted nor escaped; an empty argument
// gives an empty piece, and no arguments give an empty text.
std::string join_arguments(const std::vector<std::string>& arguments);

}  // namespace vek
