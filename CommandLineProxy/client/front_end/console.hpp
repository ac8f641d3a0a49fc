// The console conventions: whole lines only, each flushed as it is written.
#pragma once

#include <string_view>

#include "exchange/console_stream.hpp"

namespace vek {

// Sets the standard streams up for write_line; called first thing, before any output.
void prepare_console();

// Writes the pieces and a line end in one write, so that every line reaches
// its reader at once and lines keep their order across stdout and stderr. The
// pieces are well-formed UTF-8; each stream gets them in its own encoding. A failed write leaves the stream failed and
// is otherwise ignored.
void write_line(ConsoleStream stream, std::string_view text);
void write_line(ConsoleStream stream, std::string_view first, std::string_view second);

// The program's own messages.
inline constexpr std::string_view warning_prefix = "Warning: ";
inline constexpr std::string_view error_prefix = "Error: ";

}  // namespace vek
