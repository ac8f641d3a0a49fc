// Reading a whole file, for the conversion's input and for scenario files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vek_standin {

// The file's bytes, or nothing when it cannot be read (a directory included).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace vek_standin
