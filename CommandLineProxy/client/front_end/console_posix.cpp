// Console line output on POSIX: bytes in the locale's codeset, one write(2) per line.
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "front_end/console.hpp"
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

ConsoleTarget& target_of(ConsoleStream stream) {
    return stream == ConsoleStream::output ? output_target : error_target;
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

// Writes the pieces as one line in one write where the system takes it whole,
// so that lines keep their order across stdout and stderr and a message of the
// converter on the same console cannot land inside one. A line is written
// from the pieces where they lie: a relayed text can be many megabytes.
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

iovec piece(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }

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

}  // namespace

// Nothing to set up: no buffer stands between a line and its write.
void prepare_console() {}

void write_line(ConsoleStream stream, std::string_view text) { write_line(stream, text, {}); }

// Lines up to this size are put together in one buffer and written with
// write(2), which costs less than gathering the pieces; longer ones are not
// copied.
constexpr std::size_t joined_line_limit = 4096;

void write_line(ConsoleStream stream, std::string_view first, std::string_view second) {
    ConsoleTarget& target = target_of(stream);
    if (target.failed) return;
    // In a UTF-8 locale a long relayed reply is written without a copy. The
    // locale is asked once a line: a line is often only a few bytes.
    std::string first_storage;
    std::string second_storage;
    const bool utf8 = narrow_encoding_is_utf8();
    const std::string_view narrow_first = utf8 ? first : narrow_line_piece(first, first_storage);
    const std::string_view narrow_second = utf8 ? second : narrow_line_piece(second, second_storage);
    if (narrow_first.size() + narrow_second.size() < joined_line_limit) {
        char line[joined_line_limit];
        // An empty piece may have no storage at all: copied, not memcpy'd.
        std::copy(narrow_second.begin(), narrow_second.end(),
                  std::copy(narrow_first.begin(), narrow_first.end(), line));
        const std::size_t size = narrow_first.size() + narrow_second.size();
        line[size] = '\n';
        iovec whole[] = {{line, size + 1}};
        write_pieces(target, whole, 1);
        return;
    }
    iovec pieces[] = {piece(narrow_first), piece(narrow_second), piece("\n")};
    write_pieces(target, pieces, 3);
}

}  // namespace vek
