// Console line output on Windows: UTF-16 to a console, the ANSI code page to a pipe or file, a write a piece.
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "base/console.hpp"
#include "base/line_ends.hpp"
#include "base/line_joiner.hpp"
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

const Target& target_of(StandardStream stream) {
    return stream == StandardStream::output ? output_target : error_target;
}

void write_to_console(HANDLE console, std::wstring_view text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t size = std::min(console_piece, text.size() - at);
        // A surrogate pair stays in one piece.
        if (at + size < text.size() && text[at + size - 1] >= 0xD800 && text[at + size - 1] <= 0xDBFF) --size;
        DWORD written = 0;
        if (WriteConsoleW(console, text.data() + at, static_cast<DWORD>(size), &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        at += written;
    }
}

void write_to_file(HANDLE file, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1U << 30U));
        DWORD written = 0;
        if (WriteFile(file, text.data() + at, size, &written, nullptr) == 0 || written == 0) return;
        at += written;
    }
}

// Lines are joined in UTF-8 with their CR LF, and converted once a piece.
class HandleWriter final : public PieceWriter {
public:
    // In storage of its own: nothing is allocated while a batch closes.
    void write_piece(StandardStream stream, std::string_view piece) override {
        const Target& target = target_of(stream);
        wchar_t wide[LineJoiner::piece_limit];
        const std::wstring_view text = utf8_to_wide(piece, wide, std::size(wide));
        if (target.console) {
            write_to_console(target.handle, text);
            return;
        }
        // Never longer than the UTF-8 it comes from: an ANSI code page takes one or two bytes for
        // a character that UTF-8 takes two to four for, or the same bytes where it is UTF-8.
        char narrow[LineJoiner::piece_limit];
        write_to_file(target.handle, wide_to_ansi(text, narrow, std::size(narrow)));
    }

    void write_long_line(StandardStream stream, std::string_view first, std::string_view second,
                         std::string_view line_end) override {
        const Target& target = target_of(stream);
        std::string line;
        line.reserve(first.size() + second.size() + line_end.size());
        line.append(first).append(second).append(line_end);
        // Whatever the code pages, the console shows each character as sent.
        if (target.console) {
            write_to_console(target.handle, utf8_to_wide(line));
            return;
        }
        // Redirected output stays in the ANSI code page, where the system picks a
        // look-alike or '?' for a character the code page lacks.
        write_to_file(target.handle, utf8_to_ansi(line));
    }
};

HandleWriter handle_writer;
LineJoiner joiner(handle_writer);

}  // namespace

// The lines go to the standard handles themselves, with the CLI's own CR LF.
// The C runtime's streams, in text mode, would add a CR to every LF, the LF of
// a converter's own CR LF included; switched to binary, they would pass that
// mode on to the converter started from here.
void prepare_console() {
    output_target = Target::of(STD_OUTPUT_HANDLE);
    error_target = Target::of(STD_ERROR_HANDLE);
}

void write_line(ConsoleStream stream, std::string_view text) { write_line(stream, text, {}); }

void write_line(ConsoleStream stream, std::string_view first, std::string_view second) {
    const StandardStream standard_stream = standard_stream_of(stream);
    if (target_of(standard_stream).handle == nullptr) return;
    std::string line;
    append_with_crlf(line, first);
    append_with_crlf(line, second);
    joiner.add(standard_stream, line, {}, "\r\n");
}

ConsoleBatch::ConsoleBatch() { joiner.open_batch(); }

ConsoleBatch::~ConsoleBatch() { joiner.close_batch(); }

}  // namespace vek
