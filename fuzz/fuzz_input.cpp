// Decodes a fuzzer input into the converter's stream and the sizes of the reads that bring it.
#include "fuzz_input.hpp"

#include <algorithm>

namespace vek::fuzz {

namespace {

// Takes up to `count` bytes from the front of the input.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::string take(std::size_t count) {
        count = std::min(count, size_ - at_);
        std::string bytes(reinterpret_cast<const char*>(data_) + at_, count);
        at_ += count;
        return bytes;
    }

    std::string rest() { return take(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::size_t piece_size(std::size_t code) { return (code % 64 + 1) << (6 * (code / 64)); }

}  // namespace

FuzzInput decode_fuzz_input(const std::uint8_t* data, std::size_t size, std::size_t stream_limit) {
    Reader reader(data, size);
    FuzzInput input;
    const std::size_t piece_count = reader.byte() % 32;
    for (std::size_t i = 0; i < piece_count; ++i) input.piece_sizes.push_back(piece_size(reader.byte()));
    const std::size_t head_length = reader.byte();
    const std::size_t middle_length = reader.byte();
    const std::size_t low = reader.byte();
    const std::size_t repeat_count = low | (reader.byte() << 8);

    const std::string head = reader.take(head_length);
    const std::string middle = reader.take(middle_length);
    const std::string tail = reader.rest();
    std::string& stream = input.stream;
    stream = head;
    // Repeats stop short of the limit, so that the tail (often the end of a
    // frame and the completion) is still there.
    for (std::size_t i = 0;
         i < repeat_count && !middle.empty() && stream.size() + middle.size() + tail.size() <= stream_limit; ++i) {
        stream += middle;
    }
    stream += tail;
    if (stream.size() > stream_limit) stream.resize(stream_limit);
    return input;
}

}  // namespace vek::fuzz
