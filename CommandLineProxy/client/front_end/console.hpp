// The console conventions: whole lines only, each flushed as it is written.
#pragma once

#include <string_view>

namespace vek {

enum class ConsoleStream {
    output,  // std::cout: status texts
    log,     // std::clog: warnings
    error,   // std::cerr: errors
};

// Sets the standard streams up for write_line; called first thing, before any output.
void prepare_console();

// Writes the pieces and std::endl, so that every line reaches its reader at
// once and lines keep their order across stdout and stderr. A failed write
// leaves the stream failed and is otherwise ignored.
void write_line(ConsoleStream stream, std::string_view text);
void write_line(ConsoleStream stream, std::string_view first, std::string_view second);

// The program's own messages.
inline constexpr std::string_view warning_prefix = "Warning: ";
inline constexpr std::string_view error_prefix = "Error: ";

}  // namespace vek
