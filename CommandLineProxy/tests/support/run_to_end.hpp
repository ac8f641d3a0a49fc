// Running a helper program (localedef, Wine's server) to its end, outside any test's bookkeeping.
#pragma once

#include <string>
#include <vector>

namespace vek_test {

// Runs `command` (looked up in PATH) and waits for it. Returns its exit status, or -1 when it
// could not start or did not exit normally. `discard_output` sends its stdout and stderr to
// /dev/null.
int run_to_end(std::vector<std::string> command, bool discard_output = false);

}  // namespace vek_test
