// Console line output.
#include "front_end/console.hpp"

#include <iostream>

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

}  // namespace

void write_line(ConsoleStream stream, std::string_view text) {
    // Relayed replies come through here, one per line: one write, not two.
    std::ostream& out = stream_of(stream);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out << std::endl;
}

void write_line(ConsoleStream stream, std::string_view first, std::string_view second) {
    std::ostream& out = stream_of(stream);
    out.write(first.data(), static_cast<std::streamsize>(first.size()));
    out.write(second.data(), static_cast<std::streamsize>(second.size()));
    out << std::endl;
}

}  // namespace vek
