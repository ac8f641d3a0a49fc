// Whole-text conversions between the system's narrow ("ANSI") encoding and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vek {

// Both read the text up to its first NUL. Malformed input and characters that
// the target cannot show are replaced, never rejected; a conversion that fails
// all the same gives an empty text, never a partial one.
std::string ansi_to_utf8(std::string_view text);
std::string utf8_to_ansi(std::string_view text);

// utf8_to_ansi without a copy where none is needed (a reply body can be many
// megabytes): a view of `text` itself when it is already fit to show, else a
// view of `storage`, which then holds what utf8_to_ansi gives.
std::string_view utf8_to_ansi_view(std::string_view text, std::string& storage);

// utf8_to_ansi leaves well-formed UTF-8 as it is, so such text needs no conversion.
bool narrow_encoding_is_utf8();

}  // namespace vek
