// Replacing a file's content whole: the new content takes its place complete, or not at all.
#pragma once

#include <filesystem>
#include <string_view>

namespace vek_standin {

// Writes `content` into a new file beside `file`, brings it to the disk and renames it over
// `file`. On any failure the new file is removed and `file` is as it was: its old content where
// it existed, missing where it was missing. `file` itself must be writable as it stands, as for a
// plain write. A new file gets the rights a plain create gives it (on POSIX the umask's); on
// POSIX, one that replaces an existing file takes over that file's mode, and its owner and group
// where the system lets it.
bool replace_file_whole(const std::filesystem::path& file, std::string_view content);

}  // namespace vek_standin
