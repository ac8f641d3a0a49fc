// Whole-file reading.
#include "files.hpp"

#include <fstream>
#include <iterator>

namespace vek_standin {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::error_code ignored;
    // Opening a directory succeeds on some platforms; it is still not a readable file.
    if (std::filesystem::is_directory(path, ignored)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

}  // namespace vek_standin
