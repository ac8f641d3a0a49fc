// The converter launcher.
#include "front_end/launcher.hpp"

#include <thread>
#include <utility>

#include "base/client_state.hpp"
#include "front_end/command_interpreter.hpp"

namespace vek {

void launch_converter(const std::string& program_dir) {
    // Failure is only recorded: main sees converter_failed as soon as this
    // returns and ends the run itself, so no second thread ever runs exit.
    if (!command_interpreter_available() || run_converter(program_dir) != 0) {
        client_state().exit_code = exit_status::failure;
        client_state().converter_failed = true;
    }
}

Launcher::Launcher() {
    // The thread keeps its own copy of the directory: it may outlive main and
    // everything main owns.
    std::packaged_task<void()> task([program_dir = client_state().program_dir] { launch_converter(program_dir); });
    done_ = task.get_future();
    thread_ = std::thread(std::move(task));
}

Launcher::~Launcher() {
    if (thread_.joinable()) thread_.detach();
}

bool Launcher::wait_for(std::chrono::milliseconds limit) {
    if (done_.wait_for(limit) != std::future_status::ready) return false;
    // The task is done, so the thread only has to finish: this does not block.
    if (thread_.joinable()) thread_.join();
    return true;
}

}  // namespace vek
