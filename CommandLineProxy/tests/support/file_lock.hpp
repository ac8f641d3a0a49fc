// An exclusive advisory lock on a file, for test processes that must take turns.
#pragma once

#include <filesystem>

namespace vek_test {

// Holds the lock while it lives (nothing for an empty path); waits for it first. Throws
// std::system_error when the file cannot be opened or locked.
class file_lock {
public:
    explicit file_lock(const std::filesystem::path& file);
    ~file_lock();
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

private:
    int descriptor_ = -1;
};

}  // namespace vek_test
