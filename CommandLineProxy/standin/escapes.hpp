// Decodes the backslash escapes scenario files use to spell awkward bytes.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vek_standin {

struct escape_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Understands \\ \n \r \t \0 \s (space) and \xHH; anything else throws escape_error,
// so a typo in a test script fails loudly instead of sending the wrong bytes.
std::string decode_escapes(std::string_view text);

}  // namespace vek_standin
