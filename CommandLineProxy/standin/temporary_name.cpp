// Names for a file that is written beside the one it is to replace.
#include "temporary_name.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace vek_standin {

std::filesystem::path temporary_path_beside(const std::filesystem::path& file, unsigned attempt) {
    // The clock tells apart stand-ins that write in one directory at once, and a run from what an
    // earlier one left behind; the attempt, the names that one run tries.
    const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::uint64_t number = now + attempt * 0x9E3779B97F4A7C15ULL;
    std::string digits(16, '0');
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, number >>= 4) {
        *digit = "0123456789abcdef"[number & 15];
    }
    return file.parent_path() / (".vek-standin-" + digits + ".partial");
}

}  // namespace vek_standin
