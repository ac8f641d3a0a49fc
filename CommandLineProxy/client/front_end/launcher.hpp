// Starting the converter in its command-line mode, on a thread of its own.
#pragma once

#include <future>
#include <string>

namespace vek {

// Runs the converter's command line for `program_dir` and waits for it;
// prints nothing. When there is no command interpreter, or the command line
// ends with a non-zero status, records exit status 1 and converter_failed.
void launch_converter(const std::string& program_dir);

// Starts launch_converter at once on a thread of its own. Unlike the future of
// std::async, the handle returned can be dropped without waiting for the
// launcher, which stays blocked for as long as the converter runs.
std::future<void> start_launcher();

}  // namespace vek
