// The three console streams that reply texts and the program's own lines go to.
#pragma once

namespace vek {

enum class ConsoleStream {
    output,  // standard output: status texts
    log,     // standard error, as std::clog: warnings
    error,   // standard error, as std::cerr: errors
};

}  // namespace vek
