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

// Narrow text taken as it stands, for what must reach the converter as typed:
// a replacement character would name another file.
struct ExactUtf8 {
    enum class Failure {
        none,
        // Bytes that the narrow encoding does not define (malformed UTF-8 where
        // that is the encoding: overlong forms and surrogates too).
        not_text,
        // The system has no conversion from the narrow encoding at all.
        no_conversion,
    };
    // The text in UTF-8; empty where there is a failure.
    std::string utf8;
    Failure failure = Failure::none;
};

// `text` up to its first NUL, converted with nothing replaced.
ExactUtf8 narrow_to_utf8_exactly(std::string_view text);

// The narrow encoding's name, for messages: the one that text is read in
// (UTF-8 where it stands in for plain ASCII).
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
