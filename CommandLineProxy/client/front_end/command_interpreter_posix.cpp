// The command interpreter on POSIX: /bin/sh -c, started with posix_spawn.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "front_end/command_interpreter.hpp"

extern char** environ;

namespace vek {
namespace {

constexpr char shell_path[] = "/bin/sh";

// Single quotes keep every character literal; a single quote itself closes
// the quoting, is escaped, and reopens it.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

}  // namespace

bool command_interpreter_available() { return access(shell_path, X_OK) == 0; }

std::string converter_command_line(const std::string& program_dir) {
    constexpr char converter_invocation[] = "VEK-Converter -cli";
    if (program_dir.empty()) return converter_invocation;
    return shell_quoted(program_dir) + "/" + converter_invocation;
}

int run_command_line(const std::string& command_line) {
    // Not system(): it ignores SIGINT in the whole process while the command
    // runs, so Ctrl-C could not stop this program for the whole conversion.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return -1;
    // This process ignores SIGPIPE; the converter should not inherit that.
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char shell_name[] = "sh";
    char command_option[] = "-c";
    char* const arguments[] = {shell_name, command_option, const_cast<char*>(command_line.c_str()), nullptr};
    pid_t child = 0;
    const int spawn_error = posix_spawn(&child, shell_path, nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawn_error != 0) return -1;

    int status = 0;
    while (waitpid(child, &status, 0) == -1) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;  // ended by a signal
}

int run_converter(const std::string& program_dir) { return run_command_line(converter_command_line(program_dir)); }

}  // namespace vek
