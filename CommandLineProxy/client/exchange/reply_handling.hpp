// From received bytes to console lines and exit status, without any I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/console_stream.hpp"

namespace vek {

// Where the effects of the replies go: the console and the exit status in the
// program, a recorder in tests.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void set_exit_code(std::int32_t exit_code) = 0;
    // `text` is well-formed UTF-8 without a NUL; the console brings it into
    // its own encoding.
    virtual void write_line(ConsoleStream stream, std::string_view text) = 0;
};

// Handles one reply body as it came (UTF-8, well-formed or not), up to its
// first NUL: its kind, its error code and where its text begins are read from
// those bytes, and only the text is repaired where it is malformed. Returns
// true when the body reports completion, which ends the exchange.
bool handle_reply(std::string_view body, ReplySink& sink);

struct RepliesHandled {
    // Bytes at the front of the input that are done with; the rest may still
    // become a frame and must be offered again with what arrives next.
    std::size_t consumed = 0;
    // A completion reply was handled; nothing after it counts.
    bool completed = false;
};

// Handles every whole frame in `received`, in order, up to a completion.
RepliesHandled handle_replies(std::string_view received, ReplySink& sink);

}  // namespace vek
