// The request's argument text: the forwarded arguments joined by the separator.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vek {

// Arguments go byte for byte, neither quoted nor escaped; an empty argument
// gives an empty piece, and no arguments give an empty text.
std::string join_arguments(const std::vector<std::string>& arguments);

// The separator has no escape, and how the converter splits a run of '|' is
// not known: arguments that hold the separator, or whose '|' runs into one,
// could be read back as other arguments. This is the line (UTF-8, without the
// prefix) that names the first argument to blame, or none where every run of
// '|' in the joined text is either whole separators or inside one argument,
// away from any separator, so that it reads back as typed.
std::optional<std::string> misreadable_argument(const std::vector<std::string>& arguments);

}  // namespace vek
