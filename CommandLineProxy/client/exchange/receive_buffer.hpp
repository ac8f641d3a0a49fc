// Storage for the bytes the reply reader holds between reads, reused and given back as frames come and go.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vek {

class ReceiveBuffer {
public:
    // Reads as large as this make a fast converter cost few system calls,
    // while the buffer stays a few of them in size unless a frame is larger.
    static constexpr std::size_t default_read_size = std::size_t{1024} * 1024;

    explicit ReceiveBuffer(std::size_t read_size = default_read_size);

    struct Room {
        char* data;
        std::size_t size;
    };

    // Where the next read puts its bytes, behind the held ones: at least the
    // read size. Makes room by moving the held bytes to the front, or by
    // growing for a frame that does not fit.
    Room prepare_room();
    // The first `bytes_read` bytes of the room are now held.
    void commit(std::size_t bytes_read);
    std::string_view held() const { return {storage_.get() + begin_, end_ - begin_}; }
    // Lets go of the first `count` held bytes. Storage that grew for a large
    // frame is given back once that frame is done with.
    void drop(std::size_t count);
    std::size_t capacity() const { return capacity_; }

private:
    struct Release {
        void operator()(char* storage) const;
    };
    // Moves the held bytes to the front and gives the storage `capacity` bytes.
    void resize_storage(std::size_t capacity);

    std::size_t read_size_;
    // Enough for a read behind a frame that nearly filled the previous one.
    std::size_t base_capacity_;
    // Allocated without being filled: pages that no read reaches cost no
    // memory. Resized in place where the system can (a large block is remapped
    // rather than copied), so that a growing frame is not held twice.
    std::unique_ptr<char, Release> storage_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // the first held byte
    std::size_t end_ = 0;    // past the last held byte
};

}  // namespace vek
