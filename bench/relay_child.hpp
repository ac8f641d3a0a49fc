// Running a relay (the CLI or the floor) as a child whose console goes to /dev/null, and what it cost.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vek_bench {

struct ChildUsage {
    int exit_status = -1;     // -1 unless the child exited normally
    double cpu_seconds = 0;   // user + system
    long peak_memory_kb = 0;  // ru_maxrss
};

class RelayChild {
public:
    // Starts `program` with `arguments` in `directory`; stdin, stdout and
    // stderr are /dev/null.
    RelayChild(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& directory);
    // Ends a child that is stuck, so that the benchmark never hangs.
    void stop();
    // Waits for the child's end.
    ChildUsage wait();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A running process's memory from /proc, in kB.
struct MemoryNow {
    long resident_kb = 0;  // VmRSS
    long peak_kb = 0;      // VmHWM: the most resident so far
};
MemoryNow memory_of(pid_t pid);

// Waits until `pid`, the reading end of `connection`, has read everything
// sent on it and sleeps: then it has taken in all of it.
void wait_until_read(int connection, pid_t pid);

// A temporary directory holding a copy of the CLI and a converter that is a
// shell script, so that the CLI runs as it would beside the real converter.
class CliSandbox {
public:
    CliSandbox(const std::string& cli_path, const std::string& converter_script);
    ~CliSandbox();
    CliSandbox(const CliSandbox&) = delete;
    CliSandbox& operator=(const CliSandbox&) = delete;

    std::string cli() const { return (directory_ / "VEK-Converter-CLI").string(); }
    const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
};

}  // namespace vek_bench
