#include "built_locale.hpp"

#include <fcntl.h>
#include <gnu/libc-version.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

extern char** environ;

namespace vek_test {
namespace {

// Compiled locales are only readable by the C library that built them: one cache per version.
std::filesystem::path cache_directory() {
    return std::filesystem::path(VEK_LOCALE_CACHE) / (std::string("glibc-") + gnu_get_libc_version());
}

// Held while one process builds a locale, so that others wait for it instead of building it too.
class LockFile {
public:
    explicit LockFile(const std::filesystem::path& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~LockFile() {
        if (fd_ >= 0) close(fd_);
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    int fd_;
};

bool holds_locale(const std::filesystem::path& directory) {
    std::error_code error;
    return std::filesystem::exists(directory / "LC_CTYPE", error);
}

// localedef also exits non-zero for mere warnings about the sources, so success is the
// LC_CTYPE it leaves behind. The output is a path, so that it never writes into the
// system's locale archive.
void run_localedef(const std::string& locale, const std::filesystem::path& output) {
    const std::string::size_type dot = locale.find('.');
    std::vector<std::string> arguments{"localedef",    "-i", locale.substr(0, dot), "-f", locale.substr(dot + 1),
                                       output.string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

std::filesystem::path built_locale_directory(const std::string& locale) {
    const std::filesystem::path directory = cache_directory();
    const std::filesystem::path target = directory / locale;
    if (holds_locale(target)) return directory;

    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const LockFile lock(directory / (locale + ".lock"));
    if (holds_locale(target)) return directory;

    // Built under another name and renamed, so that no reader ever sees half a locale.
    const std::filesystem::path partial = directory / (locale + ".partial-" + std::to_string(getpid()));
    std::filesystem::remove_all(partial, error);
    run_localedef(locale, partial);
    if (holds_locale(partial)) {
        std::filesystem::remove_all(target, error);
        std::filesystem::rename(partial, target, error);
    }
    std::filesystem::remove_all(partial, error);
    return holds_locale(target) ? directory : std::filesystem::path();
}

}  // namespace vek_test
