// Cutting the next reply frame out of received bytes and learning what its body holds, in one pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "protocol/reply_kinds.hpp"

namespace vek {

struct ScannedFrame {
    std::string_view body;     // between the start and the end marker
    std::size_t message_size;  // the body's bytes in front of its first NUL: the text that counts
    bool message_is_utf8;      // those bytes are well-formed UTF-8
    KindMarkers kinds;         // the kind markers that lie whole inside those bytes, as offsets into the body
};

// Cuts the same frame as extract_message and moves `position` the same way,
// and also tells what the reply handling needs to know about the body. A large
// body is looked at in cache-sized blocks, each searched for the end marker,
// the kind markers, a NUL and malformed UTF-8 while it is in cache, so that
// every byte is read from memory once rather than once per question.
std::optional<ScannedFrame> scan_next_frame(std::string_view pending, std::size_t& position);

}  // namespace vek
