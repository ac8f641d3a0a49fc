// Process set-up and exit status on POSIX.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "front_end/process.hpp"

namespace vek {

namespace {

// A closed standard descriptor would be handed to the next descriptor the
// process opens: console lines would go into it (the connection's socket, or
// the I/O service's own descriptors), and the converter would start with that
// stream closed, free for its own sockets. So they are reopened on /dev/null
// before anything else runs, ahead of every object with static storage and of
// the process-wide record, which opens descriptors as it is built.
__attribute__((constructor(101))) void reopen_closed_standard_descriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

}  // namespace

void prepare_process() {
    static_cast<void>(signal(SIGPIPE, SIG_IGN));
    // A parent that ignores SIGCHLD passes that on through exec; the converter's
    // command would then be reaped by the kernel, and waiting for its status
    // would fail as if the command had failed.
    static_cast<void>(signal(SIGCHLD, SIG_DFL));
}

int process_exit_status(std::int32_t exit_code) {
    // The parent sees only the low byte; 256 must not read as success.
    const int low_byte = static_cast<int>(static_cast<std::uint32_t>(exit_code) & 0xFFu);
    if (exit_code != 0 && low_byte == 0) return 1;
    return low_byte;
}

}  // namespace vek
