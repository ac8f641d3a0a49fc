// Receive buffer: room for reads, compaction, growth for large frames and the memory given back after them.
#include "exchange/receive_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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
            resize_storage(std::max(base_capacity_, 2 * (held_size + read_size_)));
        }
    }
    return {storage_.get() + end_, capacity_ - end_};
}

void ReceiveBuffer::commit(std::size_t bytes_read) { end_ += std::min(bytes_read, capacity_ - end_); }

void ReceiveBuffer::drop(std::size_t count) {
    begin_ += std::min(count, end_ - begin_);
    if (capacity_ > base_capacity_ && end_ - begin_ <= read_size_) {
        resize_storage(base_capacity_);
    }
}

void ReceiveBuffer::resize_storage(std::size_t capacity) {
    const std::size_t held_size = end_ - begin_;
    if (begin_ > 0) std::memmove(storage_.get(), storage_.get() + begin_, held_size);
    begin_ = 0;
    end_ = held_size;
    void* const resized = std::realloc(storage_.get(), capacity);
    if (resized == nullptr) throw std::bad_alloc();
    static_cast<void>(storage_.release());
    storage_.reset(static_cast<char*>(resized));
    capacity_ = capacity;
}

void ReceiveBuffer::Release::operator()(char* storage) const { std::free(storage); }

}  // namespace vek
