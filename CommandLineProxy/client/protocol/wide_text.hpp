// UTF-8 and the UTF-16 of the Windows API, for command lines, paths and the console.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// Malformed input is replaced (U+FFFD), never rejected.
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);

// wide_to_utf8 with nothing replaced, for what must reach the converter as
// typed: none where the text is not UTF-16 (it holds a lone surrogate).
std::optional<std::string> wide_to_utf8_exactly(std::wstring_view text);

// utf8_to_wide into the caller's storage of `capacity` units, for a text of bounded size that must
// be converted without allocating: the converted text, empty where it does not fit.
std::wstring_view utf8_to_wide(std::string_view text, wchar_t* storage, std::size_t capacity);
// UTF-16 to the system's ANSI code page, where a character the code page lacks becomes a
// look-alike or '?'.
std::string_view wide_to_ansi(std::wstring_view text, char* storage, std::size_t capacity);

}  // namespace vek
