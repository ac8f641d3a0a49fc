// Console line output on POSIX: bytes in the locale's codeset.
#include <cstdio>
#include <iostream>
#include <string>

#include "front_end/console.hpp"
#include "protocol/text_encoding.hpp"

namespace vek {
namespace {

std::ostream& stream_of(ConsoleStream stream) {
    switch (stream) {
        case ConsoleStream::output:
            return std::cout;
        case ConsoleStream::log:
            return std::clog;
        case ConsoleStream::error:
            break;
    }
    return std::cerr;
}

// Room for all but unusually long lines, each sent in one write.
constexpr std::size_t error_buffer_size = std::size_t{64} * 1024;

void write_piece(std::ostream& out, std::string_view text) {
    // In a UTF-8 locale a relayed reply, however large, is written without a copy.
    std::string converted;
    const std::string_view narrow = utf8_to_narrow(text, converted);
    out.write(narrow.data(), static_cast<std::streamsize>(narrow.size()));
}

}  // namespace

void prepare_console() {
    // Standard error is unbuffered, and std::cerr flushes after every output,
    // so a line would go out in two writes, its text and then std::endl's line
    // end, and a message from the converter or its shell on the same console
    // could land between them. Buffered, the line leaves in one write when
    // std::endl flushes it.
    static char error_buffer[error_buffer_size];
    static_cast<void>(std::setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer));
    std::cerr.unsetf(std::ios::unitbuf);
}

void write_line(ConsoleStream stream, std::string_view text) {
    // Relayed replies come through here, one per line: one write, not two.
    std::ostream& out = stream_of(stream);
    write_piece(out, text);
    out << std::endl;
}

void write_line(ConsoleStream stream, std::string_view first, std::string_view second) {
    std::ostream& out = stream_of(stream);
    write_piece(out, first);
    write_piece(out, second);
    out << std::endl;
}

}  // namespace vek
