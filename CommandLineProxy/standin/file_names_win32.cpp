// File names on Windows: UTF-16, which spells every character that UTF-8 does.
#include "file_names.hpp"

#include "protocol/utf8_repair.hpp"
#include "protocol/wide_text.hpp"

namespace vek_standin {

std::optional<std::filesystem::path> path_from_utf8_name(const std::string& utf8_name) {
    // The conversion would put U+FFFD for malformed parts; no system takes a NUL in a name.
    if (vek::well_formed_utf8_length(utf8_name) != utf8_name.size()) return std::nullopt;
    if (utf8_name.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(vek::utf8_to_wide(utf8_name));
}

std::string file_name_encoding() { return "UTF-16"; }

}  // namespace vek_standin
