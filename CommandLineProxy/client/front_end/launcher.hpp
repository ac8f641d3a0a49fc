// Starting the converter in its command-line mode, on a thread of its own.
#pragma once

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace vek {

// Runs the converter's command line for `program_dir` and waits for it;
// prints nothing. When there is no command interpreter, or the command line
// ends with a non-zero status, records exit status 1 and converter_failed.
void launch_converter(const std::string& program_dir);

// launch_converter, started at once on a thread of its own. Unlike the future
// of std::async, the handle can be dropped without waiting for the launcher,
// which stays blocked for as long as the converter runs.
class Launcher {
public:
    Launcher();
    // Lets a launcher that is still running go on alone; it ends with the process.
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Waits up to `limit` for the launcher to end, and says whether it has.
    // Once it has, its thread has ended too: the process does not end while it
    // winds down.
    bool wait_for(std::chrono::milliseconds limit);

private:
    std::future<void> done_;
    std::thread thread_;
};

}  // namespace vek
