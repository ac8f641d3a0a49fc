// Process set-up and exit status on Windows.
#include <windows.h>

#include "front_end/process.hpp"

namespace vek {
namespace {

// Ends the process at once on Ctrl-C or Ctrl-Break with the status Windows
// gives an interrupted program, so that an interrupted run never reads as a
// success (not every console host's default handler says so).
BOOL WINAPI end_on_interrupt(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return FALSE;
}

}  // namespace

// A closed console pipe fails writes without a signal: only Ctrl-C needs a word.
void prepare_process() { SetConsoleCtrlHandler(end_on_interrupt, TRUE); }

// Windows passes all 32 bits to the parent.
int process_exit_status(std::int32_t exit_code) { return exit_code; }

}  // namespace vek
