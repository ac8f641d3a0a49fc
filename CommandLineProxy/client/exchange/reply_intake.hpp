// From bytes read to replies handled, holding only the bytes that a frame still needs.
#pragma once

#include <cstddef>

#include "exchange/receive_buffer.hpp"
#include "protocol/frame_reader.hpp"

namespace vek {

class ReplySink;

// What the reply reader keeps from one read to the next.
struct ReplyIntake {
    ReceiveBuffer buffer;
    FrameReader reader;
};

// Takes in the `bytes_read` bytes that a read put into the buffer's room:
// handles every frame they complete, and lets go of every held byte that no
// frame needs. Returns true once a completion was handled; nothing after it
// counts.
bool take_in(ReplyIntake& intake, std::size_t bytes_read, ReplySink& sink);

}  // namespace vek
