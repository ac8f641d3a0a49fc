// The floors for the relay benchmark: the least a relay must do, straight on POSIX sockets and write(2).
// Built twice: writing each line with a write(2) of its own, and joining the whole lines that one
// read brings for one stream into one write(2) of at most PIPE_BUF bytes (VEK_FLOOR_JOINS_LINES).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr bool joins_lines = VEK_FLOOR_JOINS_LINES != 0;

constexpr std::string_view frame_start = "@VEK@";
constexpr std::string_view frame_end = "@VEK_END@";
constexpr std::string_view status_marker = "@STATUS@";
constexpr std::string_view warning_marker = "@WARNING@";
constexpr std::string_view complete_marker = "@COMPLETE@";
// The CLI's ReceiveBuffer::default_read_size: the least room a read is given.
constexpr std::size_t read_size = 1024 * 1024;
// PIPE_BUF: the most a write to a pipe takes whole.
constexpr std::size_t joined_limit = 4096;

bool write_all(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The whole lines of one read for one descriptor, each shorter than joined_limit, written when the
// descriptor changes, when the next line would not fit, and at the end of the read.
class JoinedLines {
public:
    void add(int descriptor, std::string_view text) {
        if (size_ > 0 && (descriptor != descriptor_ || size_ + text.size() + 1 > joined_limit)) flush();
        descriptor_ = descriptor;
        std::memcpy(line_ + size_, text.data(), text.size());
        line_[size_ + text.size()] = '\n';
        size_ += text.size() + 1;
    }
    void flush() {
        if (size_ > 0) write_all(descriptor_, line_, size_);
        size_ = 0;
    }

private:
    int descriptor_ = STDOUT_FILENO;
    std::size_t size_ = 0;
    char line_[joined_limit];
};

int connect_to_converter() {
    const int socket_descriptor = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8086);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return -1;
    }
    // Abortive close after completion, as the CLI does.
    const linger abortive{1, 0};
    setsockopt(socket_descriptor, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    return socket_descriptor;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int converter = connect_to_converter();
    if (converter < 0) return 1;
    std::string request(frame_start);
    for (int i = 1; i < argc; ++i) {
        if (i > 1) request += "|||";
        request += argv[i];
    }
    if (!write_all(converter, request.data(), request.size())) return 1;

    // Held and grown as the CLI's receive buffer is, and read into as far as
    // its room goes, so that both make as many reads of the same sizes.
    std::vector<char> buffer(2 * read_size);
    std::size_t begin = 0;     // first byte not handled yet
    std::size_t end = 0;       // end of what has arrived
    std::size_t searched = 0;  // bytes after `begin` already known to hold no end marker
    JoinedLines joined;
    for (;;) {
        if (buffer.size() - end < read_size) {
            // Drop what is handled, and grow only for a frame longer than the buffer.
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
            if (buffer.size() - end < read_size) buffer.resize(2 * (end + read_size));
        }
        const ssize_t received = read(converter, buffer.data() + end, buffer.size() - end);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return 1;
        end += static_cast<std::size_t>(received);

        for (;;) {
            const std::string_view pending(buffer.data() + begin, end - begin);
            const std::size_t start = pending.find(frame_start);
            if (start == std::string_view::npos) break;
            const std::size_t body_at = start + frame_start.size();
            const std::size_t from = std::max(body_at, searched > frame_end.size() ? searched - frame_end.size() : 0);
            const std::size_t body_end = pending.find(frame_end, from);
            if (body_end == std::string_view::npos) {
                searched = pending.size();
                break;
            }
            const std::string_view body = pending.substr(body_at, body_end - body_at);
            if (body.find(complete_marker) != std::string_view::npos) {
                joined.flush();
                close(converter);
                return 0;
            }
            std::size_t at = body.find(status_marker);
            std::size_t text_at = at + status_marker.size();
            int descriptor = STDOUT_FILENO;
            if (at == std::string_view::npos) {
                at = body.find(warning_marker);
                text_at = at + warning_marker.size();
                descriptor = STDERR_FILENO;
            }
            if (at != std::string_view::npos) {
                const std::string_view text = body.substr(text_at);
                if (joins_lines && text.size() < joined_limit) {
                    joined.add(descriptor, text);
                } else {
                    joined.flush();
                    // The end marker's first byte briefly becomes the line end, so
                    // that text and line end go out in one write without a copy.
                    char* line_end = buffer.data() + begin + body_end;
                    *line_end = '\n';
                    write_all(descriptor, text.data(), text.size() + 1);
                    *line_end = frame_end.front();
                }
            }
            begin += body_end + frame_end.size();
            searched = 0;
        }
        joined.flush();
    }
}
