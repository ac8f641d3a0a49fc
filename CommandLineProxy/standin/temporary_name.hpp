// Names for a file that is written beside the one it is to replace.
#pragma once

#include <filesystem>

namespace vek_standin {

// A name in the directory of `file` that no output is likely to have, different for each
// `attempt`: a hidden one, which shows what it is where a killed stand-in left it behind. Only an
// exclusive create makes it the writer's own; a name that is taken is passed over for the next.
std::filesystem::path temporary_path_beside(const std::filesystem::path& file, unsigned attempt);

}  // namespace vek_standin
