// The conversion's output, written whole or not at all.
#include "output_file.hpp"

#include <fstream>
#include <optional>
#include <system_error>

#include "file_replacement.hpp"

namespace vek_standin {
namespace {

namespace fs = std::filesystem;

// As many links as Linux follows in one path before it gives up (ELOOP).
constexpr int link_limit = 40;

// The file that a plain write to `target` would reach, following links; where the last one names
// nothing yet, the file it names. None where `target` cannot even be looked at, or for a loop.
std::optional<fs::path> file_behind_links(fs::path target) {
    for (int followed = 0; followed <= link_limit; ++followed) {
        std::error_code error;
        const fs::file_type type = fs::symlink_status(target, error).type();
        if (type == fs::file_type::none) return std::nullopt;
        if (type != fs::file_type::symlink) return target;
        const fs::path link = fs::read_symlink(target, error);
        if (error) return std::nullopt;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return std::nullopt;
}

bool write_in_place(const fs::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    return !out.fail();
}

}  // namespace

bool write_output_file(const fs::path& target, std::string_view content) {
    const auto file = file_behind_links(target);
    if (!file) return false;
    std::error_code error;
    switch (fs::status(*file, error).type()) {
        case fs::file_type::not_found:
        case fs::file_type::regular:
            return replace_file_whole(*file, content);
        case fs::file_type::none:
        case fs::file_type::directory:
            return false;
        default:
            return write_in_place(*file, content);
    }
}

}  // namespace vek_standin
