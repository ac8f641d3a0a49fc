// The reply reader's buffer and intake: bytes kept intact, room for every read, memory bounded by the largest frame.
#include "exchange/receive_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <ostream>
#include <string>
#include <vector>

#include "frames.hpp"
#include "replay.hpp"

namespace vek {
namespace {

constexpr std::size_t read_size = 16;

// Reads `bytes` into the buffer as one read would, as far as its room goes.
std::size_t read_into(ReceiveBuffer& buffer, const std::string& bytes) {
    const ReceiveBuffer::Room room = buffer.prepare_room();
    const std::size_t size = std::min(room.size, bytes.size());
    bytes.copy(room.data, size);
    buffer.commit(size);
    return size;
}

struct BufferStep {
    std::size_t arriving;  // bytes read, each the next letter of the alphabet
    std::size_t dropped;   // then let go of from the front

    friend void PrintTo(const BufferStep& step, std::ostream* out) {
        *out << '+' << step.arriving << '-' << step.dropped;
    }
};

class ReceiveBufferSteps : public testing::TestWithParam<std::vector<BufferStep>> {};

TEST_P(ReceiveBufferSteps, HoldsWhatArrivedAndWasNotDroppedWithRoomForAReadEveryTime) {
    ReceiveBuffer buffer(read_size);
    std::string expected;
    std::size_t largest_held = 0;
    char next = 'a';
    for (const BufferStep& step : GetParam()) {
        for (std::size_t left = step.arriving; left > 0;) {
            std::string bytes;
            for (std::size_t i = 0; i < left; ++i) bytes += static_cast<char>('a' + (next - 'a' + i) % 26);
            ASSERT_GE(buffer.prepare_room().size, read_size);
            const std::size_t taken = read_into(buffer, bytes);
            expected += bytes.substr(0, taken);
            next = static_cast<char>('a' + (next - 'a' + taken) % 26);
            left -= taken;
            largest_held = std::max(largest_held, expected.size());
            // Growth doubles what a frame needs, never more.
            ASSERT_LE(buffer.capacity(), std::max(2 * read_size, 2 * (largest_held + read_size)));
            ASSERT_EQ(buffer.held(), expected);
        }
        buffer.drop(step.dropped);
        expected.erase(0, step.dropped);
        ASSERT_EQ(buffer.held(), expected);
    }
    // Once nothing large is held, the memory a large frame took is given back.
    if (expected.size() <= read_size) EXPECT_EQ(buffer.capacity(), 2 * read_size);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ReceiveBufferSteps,
                         testing::Values(std::vector<BufferStep>{{5, 0}, {5, 3}, {16, 20}, {16, 0}},
                                         // Dropping a little at a time moves the rest to the front.
                                         std::vector<BufferStep>{{10, 9}, {10, 9}, {10, 9}, {10, 9}, {10, 9}, {10, 9}},
                                         // A frame many reads long grows the buffer, and gives it back when done with.
                                         std::vector<BufferStep>{{3, 3}, {200, 0}, {40, 0}, {10, 245}},
                                         std::vector<BufferStep>{{1000, 999}, {1, 0}, {500, 490}},
                                         // A large frame behind a short one; everything dropped at once.
                                         std::vector<BufferStep>{{7, 2}, {100, 105}, {100, 100}, {0, 0}},
                                         // What is left after a large frame is just one read's worth.
                                         std::vector<BufferStep>{{200, 0}, {0, 184}}));

TEST(ReceiveBuffer, GrowsByDoublingSoThatAGrowingFrameIsCopiedAboutItsSizeInAll) {
    ReceiveBuffer buffer(read_size);
    std::size_t growths = 0;
    std::size_t capacity = 0;
    for (int read = 0; read < 64; ++read) {
        read_into(buffer, std::string(read_size, 'x'));
        if (buffer.capacity() != capacity) ++growths;
        capacity = buffer.capacity();
    }
    EXPECT_EQ(buffer.held().size(), 64 * read_size);
    EXPECT_LE(growths, 7U);
}

std::string status_frame(std::size_t text_size) { return vek_standin::status_frame(std::string(text_size, 's')); }

// Garbage that looks like the start of frames and ends of frames without being either.
std::string garbage(std::size_t size) {
    const std::string pattern = "xx@VE@VEK_END@@V@VEK_@VE\n";
    std::string text;
    while (text.size() < size) text += pattern;
    text.resize(size);
    return text;
}

TEST(ReplyIntake, HoldsNoMoreThanTheLargestFrameNeedsWhateverLiesBetweenFrames) {
    std::setlocale(LC_ALL, "C");
    const std::size_t frame_limit = 64;
    std::string stream = garbage(5000) + status_frame(20);
    for (int i = 0; i < 20; ++i) stream += garbage(static_cast<std::size_t>(97 * i)) + status_frame(frame_limit - 22);
    stream += garbage(3000) + status_frame(5) + vek_standin::complete_frame();

    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, read_size}) {
        std::vector<std::size_t> cut_points;
        for (std::size_t cut = piece; cut < stream.size(); cut += piece) cut_points.push_back(cut);
        const replay::Outcome outcome = replay::read_in_pieces(stream, cut_points, read_size);
        EXPECT_LE(outcome.largest_capacity, 2 * (frame_limit + 2 * read_size)) << "piece " << piece;
        EXPECT_TRUE(outcome.held_only_what_frames_need) << "piece " << piece;
        EXPECT_TRUE(outcome.completed);
        EXPECT_EQ(outcome.effects.size(), 22U) << "piece " << piece;
    }
}

}  // namespace
}  // namespace vek
