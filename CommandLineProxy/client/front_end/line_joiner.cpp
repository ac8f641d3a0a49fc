// Joining console lines into pieces of whole lines, one stream at a time.
#include "front_end/line_joiner.hpp"

#include <algorithm>

namespace vek {

void LineJoiner::close_batch() {
    if (--open_batches_ == 0) write_pending();
}

void LineJoiner::add(StandardStream stream, std::string_view first, std::string_view second,
                     std::string_view line_end) {
    const std::size_t size = first.size() + second.size() + line_end.size();
    // What is pending goes first: lines keep their order across the two streams.
    if (pending_size_ > 0 && (stream != stream_ || pending_size_ + size > piece_limit)) write_pending();
    if (size > piece_limit) {
        writer_.write_long_line(stream, first, second, line_end);
        return;
    }
    stream_ = stream;
    // An empty part may have no storage at all: copied, not memcpy'd.
    char* end = std::copy(first.begin(), first.end(), pending_ + pending_size_);
    end = std::copy(second.begin(), second.end(), end);
    std::copy(line_end.begin(), line_end.end(), end);
    pending_size_ += size;
    if (open_batches_ == 0) write_pending();
}

void LineJoiner::write_pending() {
    if (pending_size_ == 0) return;
    writer_.write_piece(stream_, {pending_, pending_size_});
    pending_size_ = 0;
}

}  // namespace vek
