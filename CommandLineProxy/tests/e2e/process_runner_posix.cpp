// POSIX side of the process runner: fork/exec with pipes, a poll loop, signals and a subreaper.
#include "process_runner.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace vek_e2e {
namespace {

using clock_type = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Orphaned grandchildren (the converter and its shell) must come back to us so we can reap them.
void become_subreaper() {
    static const bool done = [] {
        if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail("prctl(PR_SET_CHILD_SUBREAPER)");
        // A dead reader of a pipe must not kill the test process itself.
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

std::vector<std::string> child_environment(const run_request& request) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& name : request.environment_removals) variables.erase(name);
    for (const auto& [name, value] : request.environment_overrides) variables[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The case shows why its program never ran, instead of a bare exit status.
[[noreturn]] void cannot_start(int stderr_fd, const char* what) {
    const char prefix[] = "vek_e2e runner: cannot ";
    for (const char* piece : {prefix, what, "\n"}) {
        if (write(stderr_fd, piece, std::strlen(piece)) < 0) break;
    }
    _exit(126);
}

// Makes `path` and every directory above it; `path` is cut and mended on the way, since the child
// of a fork must not allocate.
void make_directories(char* path) {
    for (char* at = path + 1; *at != '\0'; ++at) {
        if (*at != '/') continue;
        *at = '\0';
        mkdir(path, 0755);
        *at = '/';
    }
    mkdir(path, 0755);
}

// "/proc/self/fd/N": the path that names what descriptor N refers to.
void descriptor_path(int descriptor, char (&path)[32]) {
    const char prefix[] = "/proc/self/fd/";
    std::memcpy(path, prefix, sizeof prefix - 1);
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + descriptor % 10);
        descriptor /= 10;
    } while (descriptor > 0);
    std::size_t at = sizeof prefix - 1;
    while (count > 0) path[at++] = digits[--count];
    path[at] = '\0';
}

// The working directory usually lies under /tmp, which the new /tmp hides: it is taken hold of
// first and bound back at its own path. Only a mount of this namespace can be bound, so it is
// opened once the namespace is made. Returns what failed, or nullptr.
const char* enter_private_tmp(const char* tmp, char* working_directory) {
    if (unshare(CLONE_NEWNS) != 0) return "make a mount namespace";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "make the mounts private";
    const int kept = open(working_directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat wanted {};
    if (kept < 0 || fstat(kept, &wanted) != 0) return "open the working directory";
    if (mount(tmp, "/tmp", nullptr, MS_BIND, nullptr) != 0) return "bind the private /tmp";
    struct stat seen {};
    if (stat(working_directory, &seen) == 0 && seen.st_dev == wanted.st_dev && seen.st_ino == wanted.st_ino) {
        close(kept);
        return nullptr;
    }
    make_directories(working_directory);
    char kept_path[32];
    descriptor_path(kept, kept_path);
    if (mount(kept_path, working_directory, nullptr, MS_BIND, nullptr) != 0) return "bind the working directory back";
    close(kept);
    return nullptr;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const run_request& request, char* working_directory, char** argv, char** envp,
                             int stdout_fd, int stderr_fd, const char* terminal) {
    for (int sig : {SIGINT, SIGPIPE, SIGTERM, SIGQUIT, SIGHUP}) signal(sig, SIG_DFL);
    signal(SIGCHLD, request.sigchld_ignored ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!request.private_tmp.empty()) {
        if (const char* failed = enter_private_tmp(request.private_tmp.c_str(), working_directory))
            cannot_start(stderr_fd, failed);
    }
    // After the mounts, which only root may make.
    if (request.user && !become_user(*request.user)) cannot_start(stderr_fd, "become the requested user");
    if (chdir(working_directory) != 0) _exit(126);
    if (terminal != nullptr) {
        // A session of its own, whose controlling terminal the pseudo-terminal becomes.
        if (setsid() < 0) _exit(126);
        const int terminal_fd = open(terminal, O_RDWR);
        if (terminal_fd < 0) _exit(126);
        for (int fd : {0, 1, 2})
            if (dup2(terminal_fd, fd) < 0) _exit(126);
        if (terminal_fd > 2) close(terminal_fd);
        environ = envp;
        execvp(argv[0], argv);
        _exit(127);
    }
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0) _exit(126);
    if (null_fd != 0) close(null_fd);
    if (request.standard_output == stdout_mode::closed) {
        close(1);
    } else if (dup2(stdout_fd, 1) < 0) {
        _exit(126);
    }
    if (dup2(request.standard_output == stdout_mode::with_stderr ? stdout_fd : stderr_fd, 2) < 0) _exit(126);
    // execvpe would look the program up in our PATH, not in the child's.
    environ = envp;
    execvp(argv[0], argv);
    _exit(127);
}

struct stream_reader {
    int fd = -1;
    captured_stream* target = nullptr;

    // Returns false once the stream has ended (or never existed).
    bool read_available(clock_type::time_point now) {
        if (fd < 0) return false;
        char buffer[65536];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                target->append(std::string(buffer, static_cast<size_t>(n)), now);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            close(fd);
            fd = -1;
            return false;
        }
    }
    void close_if_open() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

bool trigger_due(const run_request& request, const run_result& result) {
    using after = run_trigger::after;
    const auto& trigger = request.trigger;
    switch (trigger.event) {
        case after::never:
            return false;
        case after::first_stdout_line:
            return !result.out.lines().empty();
        case after::stderr_line:
            return std::any_of(result.err.lines().begin(), result.err.lines().end(), [&](const timed_line& line) {
                return trigger.line.empty() || line.text == trigger.line;
            });
        case after::condition:
            return trigger.condition && trigger.condition();
    }
    return false;
}

void pull_trigger(const run_trigger& trigger, pid_t pid, clock_type::time_point now, run_result& result) {
    result.triggered = true;
    if (trigger.kill_outright) {
        kill(pid, SIGKILL);
        return;
    }
    if (trigger.file_to_create.empty()) {
        kill(pid, SIGINT);
        result.interrupt_sent = now;
        return;
    }
    std::ofstream created(trigger.file_to_create);
    if (!created) fail("creating " + trigger.file_to_create.string());
}

void record_ending(int status, run_result& result) {
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.ending_signal = WTERMSIG(status);
        if (WTERMSIG(status) == SIGINT) {
            result.killed_by_interrupt = true;
        } else {
            result.other_ending = std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                                  strsignal(WTERMSIG(status)) + ")";
        }
    }
}

// PIDs of all processes below `root`, from the parent links in /proc.
std::vector<long> descendants_of(long root) {
    std::multimap<long, long> children_by_parent;
    std::error_code ignored;  // processes come and go while we look
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat_file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(stat_file, stat)) continue;
        // The command name is in parentheses and may itself hold spaces or parentheses.
        auto after_name = stat.rfind(')');
        if (after_name == std::string::npos || after_name + 4 >= stat.size()) continue;
        long parent = std::strtol(stat.c_str() + after_name + 4, nullptr, 10);
        children_by_parent.emplace(parent, std::stol(name));
    }
    std::vector<long> found;
    std::vector<long> to_visit{root};
    while (!to_visit.empty()) {
        long parent = to_visit.back();
        to_visit.pop_back();
        auto [begin, end] = children_by_parent.equal_range(parent);
        for (auto it = begin; it != end; ++it) {
            found.push_back(it->second);
            to_visit.push_back(it->second);
        }
    }
    return found;
}

void reap_finished_children() {
    int status = 0;
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
}

}  // namespace

run_result run_process(const run_request& request) {
    become_subreaper();
    if (request.command.empty()) throw std::invalid_argument("run_process: empty command");

    std::vector<std::string> argument_strings = request.command;
    std::vector<char*> argv = pointers_to(argument_strings);
    std::vector<std::string> environment_strings = child_environment(request);
    std::vector<char*> envp = pointers_to(environment_strings);
    // Not const: the child may make it under a private /tmp.
    std::string working_directory = request.working_directory.string();

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe2");
    if (request.output_pipe_capacity > 0 && fcntl(out_pipe[0], F_SETPIPE_SZ, request.output_pipe_capacity) < 0)
        fail("F_SETPIPE_SZ");
    if (request.standard_output == stdout_mode::broken_pipe) {
        // Closed before the fork, so no process ever holds a reader.
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    int terminal = -1;
    std::string terminal_name;
    if (request.standard_output == stdout_mode::terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) fail("posix_openpt");
        terminal_name = ptsname(terminal);
        // Wide enough that no line of a test wraps.
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 250;
        ioctl(terminal, TIOCSWINSZ, &size);
    }

    run_result result;
    result.started = clock_type::now();
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        exec_child(request, working_directory.data(), argv.data(), envp.data(), out_pipe[1], err_pipe[1],
                   terminal >= 0 ? terminal_name.c_str() : nullptr);
    }

    close(out_pipe[1]);
    close(err_pipe[1]);
    const bool output_captured =
        request.standard_output == stdout_mode::captured || request.standard_output == stdout_mode::with_stderr;
    if (!output_captured && out_pipe[0] >= 0) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    stream_reader out_reader{terminal >= 0 ? terminal : out_pipe[0], &result.out};
    stream_reader err_reader{err_pipe[0], &result.err};
    for (auto* reader : {&out_reader, &err_reader})
        if (reader->fd >= 0) set_nonblocking(reader->fd);

    const auto deadline = result.started + request.deadline;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.ended = clock_type::now();
            // Whatever the program wrote before it ended is already in the pipes. Descendants may
            // still hold the write ends, so take what is there and stop rather than wait for EOF.
            out_reader.read_available(result.ended);
            err_reader.read_available(result.ended);
            // A terminal may still be passing on what the program wrote: it is
            // all there once the terminal reports that every writer has gone
            // (the program's descendants included), or at the deadline.
            while (terminal >= 0 && out_reader.fd >= 0 && clock_type::now() < deadline) {
                pollfd watched{out_reader.fd, POLLIN, 0};
                poll(&watched, 1, 20);
                out_reader.read_available(clock_type::now());
            }
            record_ending(status, result);
            break;
        }
        auto now = clock_type::now();
        if (!result.triggered && trigger_due(request, result)) pull_trigger(request.trigger, pid, now, result);
        if (now >= deadline && !result.timed_out) {
            kill(pid, SIGKILL);
            result.timed_out = true;
        }
        std::vector<pollfd> watched;
        for (auto* reader : {&out_reader, &err_reader})
            if (reader->fd >= 0) watched.push_back({reader->fd, POLLIN, 0});
        // Short timeout: the end of the program and the trigger are checked between polls.
        poll(watched.data(), watched.size(), 5);
        now = clock_type::now();
        out_reader.read_available(now);
        err_reader.read_available(now);
    }
    out_reader.close_if_open();
    err_reader.close_if_open();
    return result;
}

std::vector<long> end_all_descendants(std::chrono::milliseconds grace) {
    become_subreaper();
    const long self = static_cast<long>(getpid());
    const auto give_up_waiting = clock_type::now() + grace;
    for (;;) {
        reap_finished_children();
        if (descendants_of(self).empty()) return {};
        if (clock_type::now() >= give_up_waiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<long> killed = descendants_of(self);
    for (long pid : killed) kill(static_cast<pid_t>(pid), SIGKILL);
    const auto give_up_reaping = clock_type::now() + std::chrono::seconds(3);
    while (clock_type::now() < give_up_reaping) {
        reap_finished_children();
        if (descendants_of(self).empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return killed;
}

namespace {

bool environment_holds(long pid, const std::string& entry) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string variable;
    while (std::getline(file, variable, '\0'))
        if (variable == entry) return true;
    return false;
}

}  // namespace

void end_descendants_with_environment(const std::string& entry) {
    std::vector<long> marked;
    for (long pid : descendants_of(static_cast<long>(getpid())))
        if (environment_holds(pid, entry)) marked.push_back(pid);
    for (long pid : marked) kill(static_cast<pid_t>(pid), SIGKILL);
    // Reaped one by one: another thread may be waiting for a child of its own. A killed process
    // whose parent is not this one is that parent's to reap, or ours once it is orphaned.
    const auto give_up = clock_type::now() + std::chrono::seconds(3);
    while (!marked.empty() && clock_type::now() < give_up) {
        marked.erase(std::remove_if(marked.begin(), marked.end(),
                                    [](long pid) {
                                        int status = 0;
                                        if (waitpid(static_cast<pid_t>(pid), &status, WNOHANG) > 0) return true;
                                        return !std::filesystem::exists("/proc/" + std::to_string(pid));
                                    }),
                     marked.end());
        if (!marked.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

// Runs `attempt` in a child, which it may change at will: empty where it returned 0, else the
// system's words for the errno it returned. Only system calls in `attempt`, as after any fork.
template <class Attempt>
std::string outcome_in_a_child(const Attempt& attempt) {
    const pid_t child = fork();
    if (child < 0) return std::string("fork: ") + std::strerror(errno);
    if (child == 0) _exit(attempt());
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return std::strerror(WIFEXITED(status) ? WEXITSTATUS(status) : EINVAL);
}

}  // namespace

bool become_user(std::uint32_t user) {
    return setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(user)) == 0 && setuid(static_cast<uid_t>(user)) == 0;
}

std::string cannot_run_as(std::uint32_t user) {
    const std::string why = outcome_in_a_child([user] { return become_user(user) ? 0 : errno; });
    return why.empty() ? why : "cannot become uid " + std::to_string(user) + " here: " + why;
}

std::string cannot_pass_through_as(std::uint32_t user, const std::filesystem::path& directory) {
    const std::string path = directory.string();
    const std::string why = outcome_in_a_child([&] {
        if (!become_user(user)) return errno;
        return access(path.c_str(), X_OK) == 0 ? 0 : errno;
    });
    return why.empty() ? why : "uid " + std::to_string(user) + " cannot pass through " + path + ": " + why;
}

std::string cannot_give_a_private_tmp() {
    const std::string why = outcome_in_a_child([] {
        return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
    });
    return why.empty() ? why : "no mount namespace of its own here: " + why;
}

std::string search_path_starting_with(const std::filesystem::path& directory, const std::string& current) {
    return current.empty() ? directory.string() : directory.string() + ":" + current;
}

std::filesystem::path make_temporary_directory(const std::string& name_prefix) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::filesystem::path base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    std::string pattern = (base / (name_prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
    return pattern;
}

}  // namespace vek_e2e
