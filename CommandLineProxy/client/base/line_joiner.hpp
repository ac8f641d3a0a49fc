// Console lines that arrive together, joined into as few writes as keep every line whole and in order.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/console_stream.hpp"

namespace vek {

// Where console lines end up: warnings and errors share standard error.
enum class StandardStream { output, error };

constexpr StandardStream standard_stream_of(ConsoleStream stream) {
    return stream == ConsoleStream::output ? StandardStream::output : StandardStream::error;
}

// The writes a joiner makes: to the console in the program, to a recorder in tests.
class PieceWriter {
public:
    virtual ~PieceWriter() = default;
    // Whole lines, at most LineJoiner::piece_limit bytes in all, in one write. Called while a
    // batch closes, also while an exception leaves its scope: must not throw.
    virtual void write_piece(StandardStream stream, std::string_view piece) = 0;
    // One line longer than a piece, written alone from where its parts lie: a relayed text can be
    // many megabytes.
    virtual void write_long_line(StandardStream stream, std::string_view first, std::string_view second,
                                 std::string_view line_end) = 0;
};

// Outside a batch, each line is written at once. While a batch is open, the lines for one stream
// are joined and written as a piece when a line goes to the other stream, when the next line would
// not fit, and when the batch closes; a line longer than a piece goes alone, after what is pending.
class LineJoiner {
public:
    // PIPE_BUF on Linux, the least POSIX allows: a write of at most this many bytes to a pipe lands
    // whole, never interleaved with another writer's, so parallel jobs that share one log never cut
    // a line of ours.
    static constexpr std::size_t piece_limit = 4096;

    constexpr explicit LineJoiner(PieceWriter& writer) : writer_(writer) {}
    LineJoiner(const LineJoiner&) = delete;
    LineJoiner& operator=(const LineJoiner&) = delete;

    void open_batch() { ++open_batches_; }
    // Once the outermost batch closes, writes what is pending.
    void close_batch();
    // The line is `first`, `second` and `line_end`, in the stream's own bytes.
    void add(StandardStream stream, std::string_view first, std::string_view second, std::string_view line_end) {
        const std::size_t size = first.size() + second.size() + line_end.size();
        // What is pending goes first: lines keep their order across the two streams.
        if (pending_size_ > 0 && (stream != stream_ || pending_size_ + size > piece_limit)) write_pending();
        if (size > piece_limit) {
            writer_.write_long_line(stream, first, second, line_end);
            return;
        }
        stream_ = stream;
        char* end = append(pending_ + pending_size_, first);
        append(append(end, second), line_end);
        pending_size_ += size;
        if (open_batches_ == 0) write_pending();
    }

private:
    // An empty part may have no storage at all: memcpy must not see it.
    static char* append(char* to, std::string_view part) {
        if (part.empty()) return to;
        std::memcpy(to, part.data(), part.size());
        return to + part.size();
    }
    void write_pending() {
        if (pending_size_ == 0) return;
        writer_.write_piece(stream_, {pending_, pending_size_});
        pending_size_ = 0;
    }

    PieceWriter& writer_;
    int open_batches_ = 0;
    StandardStream stream_ = StandardStream::output;  // of the pending lines
    std::size_t pending_size_ = 0;
    char pending_[piece_limit] = {};
};

}  // namespace vek
