// Where the converter is expected: the directory of this program's own path.
#pragma once

#include <string>

namespace vek {

// The part of `program_path` in front of its last element, without the
// separators before that element, except that a root keeps its separator;
// empty when the path has no directory part (or no last element at all).
std::string program_directory(const std::string& program_path);

}  // namespace vek
