// UTF-8 and the UTF-16 of the Windows API, for command lines, paths and the console.
#pragma once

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

}  // namespace vek
