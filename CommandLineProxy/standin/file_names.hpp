// File names as the request spells them (UTF-8) and as this system's file functions take them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vek_standin {

// The path that `utf8_name` names here, or none where the name has no counterpart: a character
// that the locale's encoding lacks (POSIX), malformed UTF-8 or a NUL. Any stand-in spelling would
// name another file than the one the user typed.
std::optional<std::filesystem::path> path_from_utf8_name(const std::string& utf8_name);

// The encoding that names are spelled in here, for messages: the locale's (UTF-8 where it stands
// in for plain ASCII, as for the CLI), or UTF-16 on Windows.
std::string file_name_encoding();

}  // namespace vek_standin
