// Child processes by posix_spawn and their usage by wait4.
#include "relay_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace vek_bench {

RelayChild::RelayChild(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& directory) {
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
    if (WIFEXITED(status)) usage.exit_status = WEXITSTATUS(status);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    usage.cpu_seconds = seconds(resources.ru_utime) + seconds(resources.ru_stime);
    usage.peak_memory_kb = resources.ru_maxrss;
    return usage;
}

CliSandbox::CliSandbox(const std::string& cli_path, const std::string& converter_script) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    directory_ = pattern;
    std::filesystem::copy_file(cli_path, directory_ / "VEK-Converter-CLI");
    const std::filesystem::path converter = directory_ / "VEK-Converter";
    std::ofstream(converter) << "#!/bin/sh\n" << converter_script << '\n';
    std::filesystem::permissions(converter, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec);
}

CliSandbox::~CliSandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace vek_bench
