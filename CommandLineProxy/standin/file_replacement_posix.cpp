// Replacing a file's content whole on POSIX: a new file beside it, written, synced and renamed over it.
#include "file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "temporary_name.hpp"

namespace vek_standin {
namespace {

// Enough for leftovers of killed stand-ins and for others writing beside the same file at once.
constexpr unsigned name_attempts = 100;

// What a plain write would ask of an existing file: that it opens for writing as it stands (a
// read-only file does not, but for root). Without O_TRUNC, so that its content stays.
bool opens_for_writing(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

// A new file of the writer's own beside `file`, or -1. O_EXCL never opens what is there already,
// a link included; `mode` goes through the umask as for any create.
int create_beside(const std::filesystem::path& file, mode_t mode, std::filesystem::path& created) {
    for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
        created = temporary_path_beside(file, attempt);
        const int descriptor = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

// A full disk or a file size limit shows as a short write first, then as the error.
bool write_all(int descriptor, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = write(descriptor, content.data(), std::min<std::size_t>(content.size(), SSIZE_MAX));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// What a plain write would have left of the existing file's rights: its mode, owner and group.
// Only root may give a file to another owner, and only a group of the user's own may be given, so
// a new file that keeps its own owner and group is still fine; its mode must be the old file's,
// or a file kept from others could become readable. Where the old group cannot be given, the new
// one gets none of the old group's rights, which were never meant for it. A file system without
// modes (FAT) refuses the change where the mode is already as it can be.
bool take_over_rights(int descriptor, const struct stat& existing) {
    mode_t wanted = existing.st_mode & 07777;
    if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
        struct stat made {};
        if (fstat(descriptor, &made) != 0 || made.st_gid != existing.st_gid) wanted &= ~mode_t{070};
    }
    if (fchmod(descriptor, wanted) == 0) return true;
    struct stat made {};
    return fstat(descriptor, &made) == 0 && (made.st_mode & 07777) == wanted;
}

}  // namespace

bool replace_file_whole(const std::filesystem::path& file, std::string_view content) {
    struct stat existing {};
    const bool exists = stat(file.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && !opens_for_writing(file)) return false;

    std::filesystem::path temporary;
    const int descriptor = create_beside(file, 0666, temporary);
    if (descriptor < 0) return false;
    bool complete =
        (!exists || take_over_rights(descriptor, existing)) && write_all(descriptor, content) && fsync(descriptor) == 0;
    // A file system may report a failed write only when the file is closed (NFS).
    complete = close(descriptor) == 0 && complete;
    // The directory is not synced: after a crash it names the old file or the new one, each whole.
    if (complete && rename(temporary.c_str(), file.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

}  // namespace vek_standin
