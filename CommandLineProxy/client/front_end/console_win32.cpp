// Console line output on Windows: UTF-16 to a console, the ANSI code page to a pipe or file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "front_end/console.hpp"
#include "front_end/line_ends.hpp"
#include "protocol/text_encoding.hpp"
#include "protocol/wide_text.hpp"

namespace vek {
namespace {

// Room for all but unusually long lines, each sent in one write.
constexpr std::size_t error_buffer_size = std::size_t{64} * 1024;
// WriteConsoleW takes a large text in pieces; older consoles refuse a very
// long one whole.
constexpr std::size_t console_piece = 8192;

struct Target {
    std::ostream* stream;
    DWORD handle_id;
};

Target target_of(ConsoleStream stream) {
    switch (stream) {
        case ConsoleStream::output:
            return {&std::cout, STD_OUTPUT_HANDLE};
        case ConsoleStream::log:
            return {&std::clog, STD_ERROR_HANDLE};
        case ConsoleStream::error:
            break;
    }
    return {&std::cerr, STD_ERROR_HANDLE};
}

// The console behind a standard handle, or nullptr when the handle is a pipe,
// a file or nothing.
HANDLE console_of(DWORD handle_id) {
    const HANDLE handle = GetStdHandle(handle_id);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
    return handle;
}

void write_to_console(HANDLE console, const std::string& line) {
    const std::wstring wide = utf8_to_wide(line);
    for (std::size_t at = 0; at < wide.size();) {
        std::size_t size = std::min(console_piece, wide.size() - at);
        // A surrogate pair stays in one piece.
        if (at + size < wide.size() && wide[at + size - 1] >= 0xD800 && wide[at + size - 1] <= 0xDBFF) --size;
        DWORD written = 0;
        if (WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(size), &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        at += written;
    }
}

void write_pieces(ConsoleStream stream, std::string_view first, std::string_view second) {
    const Target target = target_of(stream);
    std::string line;
    if (const HANDLE console = console_of(target.handle_id)) {
        // Whatever the code pages, the console shows each character as sent.
        append_with_crlf(line, first);
        append_with_crlf(line, second);
        line += "\r\n";
        write_to_console(console, line);
        return;
    }
    // Redirected output stays in the ANSI code page, where the system picks a
    // look-alike or '?' for a character the code page lacks. The streams are
    // binary, so the line ends written here are the only ones; the stream's
    // buffer joins the pieces, and a large text without line breaks is not
    // copied once more.
    for (const std::string_view piece : {first, second}) {
        const std::string narrow = utf8_to_ansi(piece);
        std::string_view shown = narrow;
        if (narrow.find('\n') != std::string::npos) {
            append_with_crlf(line, narrow);
            shown = line;
        }
        target.stream->write(shown.data(), static_cast<std::streamsize>(shown.size()));
        line.clear();
    }
    target.stream->write("\r\n", 2);
    target.stream->flush();
}

}  // namespace

void prepare_console() {
    // Text mode would add a CR to every LF, the LF of a converter's own CR LF
    // included; write_line makes the line ends itself.
    static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
    static_cast<void>(_setmode(_fileno(stderr), _O_BINARY));
    // Standard error is unbuffered, so a line would go out in several writes,
    // between which a message from the converter or its shell could land.
    static char error_buffer[error_buffer_size];
    static_cast<void>(std::setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer));
    std::cerr.unsetf(std::ios::unitbuf);
}

void write_line(ConsoleStream stream, std::string_view text) { write_pieces(stream, text, {}); }

void write_line(ConsoleStream stream, std::string_view first, std::string_view second) {
    write_pieces(stream, first, second);
}

}  // namespace vek
