// The console conventions: whole lines only, none held back while the program waits or once it ends.
#pragma once

#include <string_view>

#include "base/console_stream.hpp"

namespace vek {

// Sets the standard streams up for write_line; called first thing, before any output.
void prepare_console();

// Writes the pieces and a line end, at once or, while a ConsoleBatch is open, joined with the
// batch's other lines for the same stream (see LineJoiner): a line is never split between writes,
// and lines keep their order across stdout and stderr. The pieces are well-formed UTF-8; each
// stream gets them in its own encoding. A failed write leaves the stream failed and is otherwise
// ignored.
void write_line(ConsoleStream stream, std::string_view text);
void write_line(ConsoleStream stream, std::string_view first, std::string_view second);

// The lines written while one is open are joined into as few writes as keep them whole; all of
// them are written by the time it closes, however its scope is left. Open one only around work
// that never waits: a line must not wait for the converter's next words.
class ConsoleBatch {
public:
    ConsoleBatch();
    ~ConsoleBatch();
    ConsoleBatch(const ConsoleBatch&) = delete;
    ConsoleBatch& operator=(const ConsoleBatch&) = delete;
};

// The program's own messages.
inline constexpr std::string_view warning_prefix = "Warning: ";
inline constexpr std::string_view error_prefix = "Error: ";

}  // namespace vek
