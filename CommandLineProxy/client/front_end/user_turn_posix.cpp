// The user's turn on POSIX: flock on a file in a private directory under /tmp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "front_end/user_turn.hpp"
#include "protocol/text_encoding.hpp"

namespace vek {
namespace {

// The system's reason, which it words in the narrow encoding.
std::string reason(int error) { return ansi_to_utf8(std::system_category().message(error)); }

std::string octal_mode(mode_t mode) {
    std::string text = "0000";
    for (int digit = 3; digit >= 0; --digit, mode >>= 3) text[static_cast<std::size_t>(digit)] = char('0' + (mode & 7));
    return text;
}

// Made with mode 0700 and then checked, never trusted: on a shared /tmp
// another account may have made it first, or put a link there, to plant the
// lock file or to hold the turn of this user's runs.
int open_private_directory(const std::string& directory, std::string& failure) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        failure = "cannot make " + directory + ": " + reason(errno);
        return -1;
    }
    const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        failure = errno == ELOOP || errno == ENOTDIR ? directory + " is not a directory (a link or a file is there)"
                                                     : "cannot open " + directory + ": " + reason(errno);
        return -1;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        failure = "cannot examine " + directory + ": " + reason(errno);
    } else if (status.st_uid != geteuid()) {
        failure = directory + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        failure =
            directory + " is open to other users (mode " + octal_mode(status.st_mode & 07777) + "; it must be 0700)";
    } else {
        return descriptor;
    }
    close(descriptor);
    return -1;
}

int open_lock_file(const TurnPlace& place, std::string& failure) {
    const int directory = open_private_directory(place.directory, failure);
    if (directory < 0) return -1;
    const std::string path = place.directory + "/" + place.name;
    // Close-on-exec: the converter must never inherit the turn.
    int descriptor = openat(directory, place.name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        failure = "cannot open " + path + ": " + reason(errno);
    } else {
        struct stat status {};
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            failure = path + " is not a plain file";
            close(descriptor);
            descriptor = -1;
        }
    }
    close(directory);
    return descriptor;
}

}  // namespace

TurnPlace users_turn_place() {
    TurnPlace place;
    place.directory = "/tmp/vek-converter-" + std::to_string(geteuid());
    struct stat network {};
    place.name =
        stat("/proc/self/ns/net", &network) == 0 ? "turn-net-" + std::to_string(network.st_ino) + ".lock" : "turn.lock";
    return place;
}

UserTurn::UserTurn(TurnPlace place) : place_(std::move(place)) {}

UserTurn::~UserTurn() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

// The lock goes with the descriptor: nothing more is kept of whether it is held.
turn_state UserTurn::try_take() {
    if (handle_ < 0) {
        handle_ = open_lock_file(place_, failure_);
        if (handle_ < 0) return turn_state::unavailable;
    }
    if (flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) return turn_state::held;
    if (errno == EWOULDBLOCK) return turn_state::busy;
    failure_ = "cannot lock " + place_.directory + "/" + place_.name + ": " + reason(errno);
    return turn_state::unavailable;
}

turn_state UserTurn::wait() {
    const turn_state state = try_take();
    if (state != turn_state::busy) return state;
    if (flock(static_cast<int>(handle_), LOCK_EX) == 0) return turn_state::held;
    failure_ = "cannot lock " + place_.directory + "/" + place_.name + ": " + reason(errno);
    return turn_state::unavailable;
}

}  // namespace vek
