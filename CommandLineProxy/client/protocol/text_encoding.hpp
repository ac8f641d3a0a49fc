// Whole-text conversions between the system's narrow ("ANSI") encoding and UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vek {

// Both read the text up to its first NUL. Malformed input and characters that
// the target cannot show are replaced, never rejected; a conversion that fails
// all the same gives an empty text, never a partial one.
std::string ansi_to_utf8(std::string_view text);
std::string utf8_to_ansi(std::string_view text);

// ansi_to_utf8, but none where the text cannot be converted at all (no
// converter for the narrow encoding), so that a caller can tell that from an
// empty text.
std::optional<std::string> narrow_to_utf8(std::string_view text);

// The narrow encoding's name, for messages.
std::string narrow_encoding_name();

// utf8_to_ansi leaves well-formed UTF-8 as it is (up to its first NUL), so
// such text can be shown without a conversion or a copy: a reply body can be
// many megabytes.
bool narrow_encoding_is_utf8();

// Well-formed UTF-8 `text` in the narrow encoding: `text` itself where that is
// UTF-8, otherwise its conversion, kept in `storage`.
inline std::string_view utf8_to_narrow(std::string_view text, std::string& storage) {
    if (narrow_encoding_is_utf8()) return text;
    storage = utf8_to_ansi(text);
    return storage;
}

}  // namespace vek
