// Program directory by std::filesystem, whose separators are the platform's.
// Paths travel as UTF-8 (bytes as they are on POSIX), so none is lost to a code page.
#include "front_end/program_dir.hpp"

#include <filesystem>

namespace vek {

std::string program_directory(const std::string& program_path) {
    const std::filesystem::path path = std::filesystem::u8path(program_path);
    // A path of nothing but separators names no program; running the
    // converter by name is the sound fallback.
    if (!path.has_filename()) return {};
    return path.parent_path().u8string();
}

}  // namespace vek
