// Ending the stand-in abruptly on POSIX: SIGKILL to itself, which nothing can catch or delay.
#include "abrupt_end.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace vek_standin {

void end_abruptly() {
    static_cast<void>(raise(SIGKILL));
    std::_Exit(137);  // not reached: SIGKILL cannot be blocked
}

}  // namespace vek_standin
