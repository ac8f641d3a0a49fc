// From a whole frame to console lines and exit status, without any I/O.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/console_stream.hpp"
#include "protocol/frame_reader.hpp"

namespace vek {

// Where the effects of the replies go: the console and the exit status in the
// program, a recorder in tests.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void set_exit_code(std::int32_t exit_code) = 0;
    // One line of `first` and `second`, well-formed UTF-8 without a NUL; the console brings it into
    // its own encoding. The program's own lines start with their prefix (base/console.hpp).
    virtual void write_line(ConsoleStream stream, std::string_view first, std::string_view second) = 0;
};

// Handles one frame's message as it came (UTF-8, well-formed or not), with
// the kind markers the reader found in it: its kind, its error code and where
// its text begins are read from those bytes, and only the text is repaired
// where it is malformed. Returns true when it reports completion, which ends
// the exchange.
bool handle_reply(const Frame& frame, ReplySink& sink);

}  // namespace vek
