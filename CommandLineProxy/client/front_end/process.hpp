// What the process needs from its platform before and after the run.
#pragma once

#include <cstdint>

namespace vek {

// Sets the process up for the run: a console whose reader has gone must make
// writes fail instead of ending the process, and the converter's command must
// be waited for whatever the parent did with SIGCHLD. (Closed standard streams
// are reopened on /dev/null even before that, as the process starts.)
void prepare_process();

// The status the platform passes to the parent for `exit_code`. A failure
// never reads as success, even where the platform keeps fewer bits.
int process_exit_status(std::int32_t exit_code);

}  // namespace vek
