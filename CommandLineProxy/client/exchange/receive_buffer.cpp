// Receive buffer: room for reads, compaction, growth for large frames and the memory given back after them.
#include "exchange/receive_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vek {

ReceiveBuffer::ReceiveBuffer(std::size_t read_size) : read_size_(read_size), base_capacity_(2 * read_size) {}

ReceiveBuffer::Room ReceiveBuffer::prepare_room() {
    if (capacity_ - end_ < read_size_) {
        const std::size_t held_size = end_ - begin_;
        if (storage_ != nullptr && held_size + read_size_ <= capacity_) {
            // Held bytes are few unless a frame is in progress, and a frame in
            // progress is moved here once at most: it is held from the front.
            std::memmove(storage_.get(), storage_.get() + begin_, held_size);
            begin_ = 0;
            end_ = held_size;
        } else {
            // Doubling keeps the copies of a growing frame to about its size
            // in all; the pages beyond the frame stay untouched until read into.
            const std::size_t capacity = std::max(base_capacity_, 2 * (held_size + read_size_));
            move_to(std::unique_ptr<char[]>(new char[capacity]), capacity);
        }
    }
    return {storage_.get() + end_, capacity_ - end_};
}

void ReceiveBuffer::commit(std::size_t bytes_read) { end_ += std::min(bytes_read, capacity_ - end_); }

void ReceiveBuffer::drop(std::size_t count) {
    begin_ += std::min(count, end_ - begin_);
    if (begin_ == end_) begin_ = end_ = 0;
    if (capacity_ > base_capacity_ && end_ - begin_ <= read_size_) {
        move_to(std::unique_ptr<char[]>(new char[base_capacity_]), base_capacity_);
    }
}

void ReceiveBuffer::move_to(std::unique_ptr<char[]> storage, std::size_t capacity) {
    const std::size_t held_size = end_ - begin_;
    if (held_size > 0) std::memcpy(storage.get(), storage_.get() + begin_, held_size);
    storage_ = std::move(storage);
    capacity_ = capacity;
    begin_ = 0;
    end_ = held_size;
}

}  // namespace vek
