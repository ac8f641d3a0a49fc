// Windows line ends for texts that may hold line breaks of their own.
#pragma once

#include <string>
#include <string_view>

namespace vek {

// Appends `text` to `line` with every lone LF made CR LF. A CR LF stays one
// CR LF, also where its CR is the last byte already in `line`. Works on UTF-8
// and on the ANSI and OEM code pages alike, none of which has a CR or LF byte
// inside a character.
void append_with_crlf(std::string& line, std::string_view text);

}  // namespace vek
