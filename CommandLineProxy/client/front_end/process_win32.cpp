// Process set-up and exit status on Windows.
#include "front_end/process.hpp"

namespace vek {

// Ctrl-C keeps its default handler, which ends the process at once, and a
// closed console pipe fails writes without a signal: nothing to set up.
void prepare_process() {}

// Windows passes all 32 bits to the parent.
int process_exit_status(std::int32_t exit_code) { return exit_code; }

}  // namespace vek
