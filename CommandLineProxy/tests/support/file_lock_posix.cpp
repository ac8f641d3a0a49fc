/*
 * Takes an exclusive flock on a file, created if it does not exist, and gives it up by closing the
 * descriptor.
 */
#include "file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vek_test {

file_lock::file_lock(const std::filesystem::path& file) {
    if (file.empty()) return;
    descriptor_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
    while (flock(descriptor_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved first, since close may change errno. The close is needed here because a
        // constructor that throws gets no destructor call.
        const int error = errno;
        close(descriptor_);
        throw std::system_error(error, std::generic_category(), "flock " + file.string());
    }
}

file_lock::~file_lock() {
    if (descriptor_ >= 0) close(descriptor_);
}

}  // namespace vek_test
