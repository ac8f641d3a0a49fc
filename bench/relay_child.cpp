// Child processes by posix_spawn and their usage by wait4.
#include "relay_child.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs a program as a child, watches it through /proc and collects its cost when it ends. A
// RelayChild is spawned by its constructor and reaped by wait(), which blocks; stop() only sends
// the signal, so wait() must still follow it. In between, memory_of() and wait_until_read() look
// at the live process by its pid. CliSandbox prepares the directory such a child can run in and
// removes it when destroyed.
extern char** environ;

namespace vek_bench {

RelayChild::RelayChild(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& directory) {
    // argv holds bare pointers into these strings, so storage is filled completely first and must
    // live until posix_spawn returns.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // The actions run in the child before the exec, so a relative program path is resolved from
    // `directory`. PATH is not searched. The error comes back as the return value, not in errno.
    const int failure = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) throw std::runtime_error("cannot start " + program);
}

void RelayChild::stop() { kill(pid_, SIGKILL); }

ChildUsage RelayChild::wait() {
    ChildUsage usage;
    int status = 0;
    rusage resources{};
    if (wait4(pid_, &status, 0, &resources) != pid_) return usage;
    // A child ended by a signal, as after stop(), keeps exit_status -1 but still gets its CPU time
    // and peak memory.
    if (WIFEXITED(status)) usage.exit_status = WEXITSTATUS(status);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    usage.cpu_seconds = seconds(resources.ru_utime) + seconds(resources.ru_stime);
    usage.peak_memory_kb = resources.ru_maxrss;
    return usage;
}

MemoryNow memory_of(pid_t pid) {
    MemoryNow memory;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string name;
        long value = 0;
        fields >> name >> value;
        if (name == "VmRSS:") memory.resident_kb = value;
        if (name == "VmHWM:") memory.peak_kb = value;
    }
    return memory;
}

namespace {

// Bytes waiting in the receive queue of the local TCP socket bound to `port`
// (-1 if there is none), from /proc/net/tcp.
long receive_queue_of(unsigned short port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        // Addresses and queues are hexadecimal pairs: local 0100007F:1F90 is port 8080, and queues
        // 00000000:00000010 means 16 bytes waiting to be read.
        const auto colon = local.find(':');
        if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
        return static_cast<long>(std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    return -1;
}

char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one that ends it; in "12 (a) b) S 1" the state is S, two characters on.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

}  // namespace

void wait_until_read(int connection, pid_t pid) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &size);
    const unsigned short port = ntohs(peer.sin_port);
    for (;;) {
        int unsent = 0;
        ioctl(connection, SIOCOUTQ, &unsent);
        // The order follows the bytes: first none is left unacknowledged on this side, then none
        // waits in the peer's queue, and last the process sleeps. Asking about the receive queue
        // first could miss bytes that arrive in it just afterwards.
        if (unsent == 0 && receive_queue_of(port) == 0 && state_of(pid) == 'S') return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CliSandbox::CliSandbox(const std::string& cli_path, const std::string& converter_script) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    directory_ = pattern;
    std::filesystem::copy_file(cli_path, directory_ / "VEK-Converter-CLI");
    const std::filesystem::path converter = directory_ / "VEK-Converter";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run.
    std::ofstream(converter) << "#!/bin/sh\n" << converter_script << '\n';
    std::filesystem::permissions(converter, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec);
}

CliSandbox::~CliSandbox() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace vek_bench
