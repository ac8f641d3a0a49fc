// Console line output on Windows: UTF-16 to a console, the ANSI code page to a pipe or file.
#include <windows.h>

#include <algorithm>
#include <string>

#include "front_end/console.hpp"
#include "front_end/line_ends.hpp"
#include "protocol/text_encoding.hpp"
#include "protocol/wide_text.hpp"

namespace vek {
namespace {

// WriteConsoleW takes a large text in pieces; older consoles refuse a very
// long one whole.
constexpr std::size_t console_piece = 8192;

// A standard handle and whether it is a console, learnt once: asking costs a
// call into the system, under Wine a round trip to its server, per line.
struct Target {
    HANDLE handle = nullptr;
    bool console = false;

    static Target of(DWORD handle_id) {
        Target target;
        target.handle = GetStdHandle(handle_id);
        if (target.handle == INVALID_HANDLE_VALUE) target.handle = nullptr;
        DWORD mode = 0;
        target.console = target.handle != nullptr && GetConsoleMode(target.handle, &mode) != 0;
        return target;
    }
};

Target output_target;
Target error_target;

void write_to_console(HANDLE console, const std::wstring& line) {
    for (std::size_t at = 0; at < line.size();) {
        std::size_t size = std::min(console_piece, line.size() - at);
        // A surrogate pair stays in one piece.
        if (at + size < line.size() && line[at + size - 1] >= 0xD800 && line[at + size - 1] <= 0xDBFF) --size;
        DWORD written = 0;
        if (WriteConsoleW(console, line.data() + at, static_cast<DWORD>(size), &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        at += written;
    }
}

void write_to_file(HANDLE file, const std::string& line) {
    for (std::size_t at = 0; at < line.size();) {
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(line.size() - at, 1U << 30U));
        DWORD written = 0;
        if (WriteFile(file, line.data() + at, size, &written, nullptr) == 0 || written == 0) return;
        at += written;
    }
}

void write_pieces(ConsoleStream stream, std::string_view first, std::string_view second) {
    const Target& target = stream == ConsoleStream::output ? output_target : error_target;
    if (target.handle == nullptr) return;
    std::string line;
    if (target.console) {
        // Whatever the code pages, the console shows each character as sent.
        append_with_crlf(line, first);
        append_with_crlf(line, second);
        line += "\r\n";
        write_to_console(target.handle, utf8_to_wide(line));
        return;
    }
    // Redirected output stays in the ANSI code page, where the system picks a
    // look-alike or '?' for a character the code page lacks.
    append_with_crlf(line, utf8_to_ansi(first));
    append_with_crlf(line, utf8_to_ansi(second));
    line += "\r\n";
    write_to_file(target.handle, line);
}

}  // namespace

// The lines go to the standard handles themselves, each in one write, with the
// CLI's own CR LF. The C runtime's streams, in text mode, would add a CR to
// every LF, the LF of a converter's own CR LF included; switched to binary,
// they would pass that mode on to the converter started from here.
void prepare_console() {
    output_target = Target::of(STD_OUTPUT_HANDLE);
    error_target = Target::of(STD_ERROR_HANDLE);
}

void write_line(ConsoleStream stream, std::string_view text) { write_pieces(stream, text, {}); }

void write_line(ConsoleStream stream, std::string_view first, std::string_view second) {
    write_pieces(stream, first, second);
}

}  // namespace vek
