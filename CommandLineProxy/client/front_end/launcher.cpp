// The converter launcher.
#include "front_end/launcher.hpp"

#include <cstdlib>
#include <thread>

#include "front_end/client_state.hpp"
#include "front_end/command_interpreter.hpp"

namespace vek {

void launch_converter() {
    if (!command_interpreter_available()) std::exit(1);
    if (run_converter(client_state.program_dir) != 0) {
        client_state.exit_code = 1;
        client_state.converter_failed = true;
    }
}

std::future<void> start_launcher() {
    std::packaged_task<void()> task(launch_converter);
    std::future<void> handle = task.get_future();
    std::thread(std::move(task)).detach();
    return handle;
}

}  // namespace vek
