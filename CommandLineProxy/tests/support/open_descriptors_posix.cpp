/*
 * Counts the entries of /proc/self/fd, among them the descriptor that the listing itself holds
 * open, so compare two counts rather than reading one alone.
 */
#include "open_descriptors.hpp"

#include <filesystem>
#include <iterator>

namespace vek_test {

std::size_t open_descriptor_count() {
    namespace fs = std::filesystem;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

}  // namespace vek_test
