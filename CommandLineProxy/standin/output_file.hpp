// The conversion's output, written whole or not at all.
#pragma once

#include <filesystem>
#include <string_view>

namespace vek_standin {

// Makes `content` the content of `target` only once all of it is written: on any failure `target`
// is as it was (missing where it was missing) and nothing is left beside it, so that a build
// never takes a cut-off output for an up-to-date one. A link is followed to the file it names,
// which is replaced, never the link itself. What cannot be replaced (a device such as
// /dev/stdout, a pipe) is written in place, as it comes.
bool write_output_file(const std::filesystem::path& target, std::string_view content);

}  // namespace vek_standin
