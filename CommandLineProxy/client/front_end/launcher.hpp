// Starting the converter in its command-line mode, on a thread of its own.
#pragma once

#include <future>

namespace vek {

// Runs the converter's command line and waits for it; prints nothing. Ends the
// process with status 1 when there is no command interpreter, and records a
// non-zero status of the command line in client_state.
void launch_converter();

// Starts launch_converter at once on a thread of its own. Unlike the future of
// std::async, the handle returned can be dropped without waiting for the
// launcher, which stays blocked for as long as the converter runs.
std::future<void> start_launcher();

}  // namespace vek
