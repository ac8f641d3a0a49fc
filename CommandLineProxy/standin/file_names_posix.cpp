// File names on POSIX: bytes in the locale's encoding, converted as the CLI converts its arguments.
#include "file_names.hpp"

#include <string_view>

#include "protocol/text_encoding.hpp"

namespace vek_standin {

std::optional<std::filesystem::path> path_from_utf8_name(const std::string& utf8_name) {
    std::string storage;
    const std::string_view spelled = vek::utf8_to_narrow(utf8_name, storage);
    // The conversion puts a '?' for what it cannot spell, repairs malformed UTF-8 and stops at a
    // NUL: a spelling is the name's own only where it reads back as the name itself.
    if (vek::narrow_to_utf8_exactly(spelled).utf8 != utf8_name) return std::nullopt;
    return std::filesystem::path(std::string(spelled));
}

std::string file_name_encoding() { return vek::narrow_encoding_name(); }

}  // namespace vek_standin
