// Linux side of the isolation: a network namespace with its own loopback (inside a user namespace
// when not root), and a private mount of Wine's server directory for Windows programs.
#include "isolation.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek_e2e {
namespace {

bool isolated = false;

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

bool write_text(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// Root makes the namespaces directly; anyone else first needs a user namespace in which they are
// root, mapped onto their own IDs so that the files they make keep their owner.
std::string enter_namespaces(int flags) {
    if (unshare(flags) == 0) return {};
    const std::string direct = failure("unshare");
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | flags) != 0) return direct + "; with a user namespace, " + failure("unshare");
    // An unprivileged process may map its group only once setgroups is denied.
    write_text("/proc/self/setgroups", "deny");
    if (!write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n"))
        return failure("writing uid_map");
    if (!write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
        return failure("writing gid_map");
    return {};
}

// A new network namespace has a loopback interface that is down; up, it carries 127.0.0.1.
std::string bring_up_loopback() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = failure("SIOCGIFFLAGS lo");
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = failure("SIOCSIFFLAGS lo");
    }
    close(fd);
    return error;
}

// Mounts an empty tmpfs on `directory` (made if missing), seen in this mount namespace only.
std::string mount_empty(const std::string& directory, const char* options) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return failure("mkdir " + directory);
    if (mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
        return failure("mounting a tmpfs on " + directory);
    return {};
}

// Wine programs find their server through a socket in a directory per user, and a Windows
// program's sockets are made by that server, in the server's network namespace. Empty directories
// of our own there make the first Wine program started from here start a server here. Wine puts
// that directory under /run/user/<uid> where that exists (Debian's build; elsewhere it would
// follow a note in the prefix, shared by every run), else under /tmp/.wine-<uid>.
std::string make_wine_servers_private() {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failure("making mounts private");
    const std::string uid = std::to_string(getuid());
    std::string error = mount_empty("/tmp/.wine-" + uid, "mode=0700");
    struct stat run_user {};
    const bool have_run_user = stat("/run/user", &run_user) == 0;
    if (error.empty()) error = mount_empty(have_run_user ? "/run/user" : "/run", "mode=0755");
    if (error.empty() && !have_run_user && mkdir("/run/user", 0755) != 0) error = failure("mkdir /run/user");
    if (error.empty() && mkdir(("/run/user/" + uid).c_str(), 0700) != 0) error = failure("mkdir /run/user/" + uid);
    return error;
}

}  // namespace

isolation_outcome isolate_from_the_machine(bool private_wine_servers) {
    const int flags = CLONE_NEWNET | (private_wine_servers ? CLONE_NEWNS : 0);
    isolation_outcome outcome;
    outcome.reason = enter_namespaces(flags);
    if (outcome.reason.empty()) outcome.reason = bring_up_loopback();
    if (outcome.reason.empty() && private_wine_servers) outcome.reason = make_wine_servers_private();
    outcome.private_network = outcome.reason.empty();
    isolated = outcome.private_network;
    return outcome;
}

bool port_is_private() { return isolated; }

}  // namespace vek_e2e
