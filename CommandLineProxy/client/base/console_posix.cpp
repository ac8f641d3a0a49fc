// Console line output on POSIX: bytes in the locale's codeset, joined lines in one write(2).
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/console.hpp"
#include "base/line_joiner.hpp"
#include "protocol/text_encoding.hpp"

namespace vek {
namespace {

struct ConsoleTarget {
    int descriptor;
    // Set by a write that failed for good (closed, broken, full disk): the
    // stream's later lines are dropped at once, and the run goes on.
    bool failed = false;
};

ConsoleTarget output_target{STDOUT_FILENO};
ConsoleTarget error_target{STDERR_FILENO};

ConsoleTarget& target_of(StandardStream stream) {
    return stream == StandardStream::output ? output_target : error_target;
}

// Waits until a console that its owner made non-blocking takes bytes again,
// so that no line is dropped for a moment's fullness.
bool wait_until_writable(int descriptor) {
    pollfd writable{descriptor, POLLOUT, 0};
    while (poll(&writable, 1, -1) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Writes the pieces in one write where the system takes them whole, so that a
// message of the converter on the same console cannot land inside a line.
void write_pieces(ConsoleTarget& target, iovec* pieces, int count) {
    while (count > 0 && !target.failed) {
        const ssize_t written = count == 1 ? write(target.descriptor, pieces->iov_base, pieces->iov_len)
                                           : writev(target.descriptor, pieces, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable(target.descriptor)) continue;
            target.failed = true;
            return;
        }
        // A short write: go on from where it stopped.
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
}

// `text` in the locale's codeset. Where the system cannot convert to that
// codeset at all, the line still arrives: its ASCII characters as they are
// (every codeset of a locale has them), each other character as '?'.
std::string_view narrow_line_piece(std::string_view text, std::string& storage) {
    storage = utf8_to_ansi(text);
    const std::string_view input = text.substr(0, text.find('\0'));
    if (!storage.empty() || input.empty()) return storage;
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        // A sequence's continuation bytes belong to the character its lead byte stands for.
        if (byte < 0x80) {
            storage += c;
        } else if (byte >= 0xC0) {
            storage += '?';
        }
    }
    return storage;
}

class DescriptorWriter final : public PieceWriter {
public:
    void write_piece(StandardStream stream, std::string_view piece) override {
        iovec whole[] = {piece_of(piece)};
        write_pieces(target_of(stream), whole, 1);
    }
    void write_long_line(StandardStream stream, std::string_view first, std::string_view second,
                         std::string_view line_end) override {
        iovec pieces[] = {piece_of(first), piece_of(second), piece_of(line_end)};
        write_pieces(target_of(stream), pieces, 3);
    }

private:
    static iovec piece_of(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }
};

DescriptorWriter descriptor_writer;
LineJoiner joiner(descriptor_writer);

}  // namespace

// Nothing to set up: no buffer but a batch's stands between a line and its write.
void prepare_console() {}

void write_line(ConsoleStream stream, std::string_view text) { write_line(stream, text, {}); }

void write_line(ConsoleStream stream, std::string_view first, std::string_view second) {
    const StandardStream standard_stream = standard_stream_of(stream);
    // A stream that failed for good takes no more lines, joined or not.
    if (target_of(standard_stream).failed) return;
    // In a UTF-8 locale a long relayed reply is written without a copy. The
    // locale is asked once a line: a line is often only a few bytes.
    if (narrow_encoding_is_utf8()) {
        joiner.add(standard_stream, first, second, "\n");
        return;
    }
    std::string first_storage;
    std::string second_storage;
    joiner.add(standard_stream, narrow_line_piece(first, first_storage), narrow_line_piece(second, second_storage),
               "\n");
}

ConsoleBatch::ConsoleBatch() { joiner.open_batch(); }

ConsoleBatch::~ConsoleBatch() { joiner.close_batch(); }

}  // namespace vek
