// Ending the stand-in abruptly on Windows: TerminateProcess, as Task Manager's "End task" does.
#include "abrupt_end.hpp"

#include <windows.h>

#include <cstdlib>

namespace vek_standin {

void end_abruptly() {
    TerminateProcess(GetCurrentProcess(), 1);
    std::_Exit(1);  // not reached: the process is gone once TerminateProcess returns
}

}  // namespace vek_standin
