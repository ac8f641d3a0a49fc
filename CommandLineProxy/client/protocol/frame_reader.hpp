// Reading reply frames ("@VEK@" body "@VEK_END@") out of the held bytes as reads bring them, each byte searched once.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "protocol/reply_kinds.hpp"

namespace vek {

// A whole frame, as views into the held bytes: valid until they are let go of.
struct Frame {
    std::string_view body;         // between the start and the end marker
    std::string_view message;      // the body in front of its first NUL: the part that counts
    bool message_is_utf8 = false;  // nothing in `message` needs repair
    KindMarkers kinds;             // the kind markers that lie whole inside `message`, as offsets into it
};

// Where the reader stands between reads. Offsets count from the first held
// byte; let_go moves them back as the bytes in front are let go of, so they
// stay true wherever the buffer moves the bytes it holds.
struct FrameReader {
    // Outside a frame, where the search for the next start marker resumes;
    // inside one, where its start marker is.
    std::size_t at = 0;
    bool in_frame = false;

    // What is known of the open frame's body, in offsets from its first byte.
    // The bytes in front of `examined` hold no end marker and have been
    // searched for the kind markers, the NUL and malformed UTF-8.
    std::size_t examined = 0;
    std::size_t nul = std::string_view::npos;  // the first NUL
    std::size_t utf8_end = 0;                  // the bytes in front of it are well-formed
    bool malformed = false;                    // a malformed sequence lies in front of the first NUL
    KindMarkers kinds;                         // the first of each kind, wherever it ends
};

// The next whole frame in `held`, the bytes held so far (the same ones as on
// the last call, more of them, or fewer by what let_go said), looking only at
// the bytes it has not looked at before. A frame runs from its first start
// marker to the first end marker after it, and the search for the next start
// marker begins at that end marker. Returns nothing once no whole frame is
// left; the place it has reached is kept for the next read.
std::optional<Frame> extract_message(FrameReader& reader, std::string_view held);

// Once extract_message has returned nothing: how many held bytes at the front
// no frame needs (all but a frame in progress, or the few bytes that may begin
// a start marker). The reader counts from the first byte kept from then on.
std::size_t let_go(FrameReader& reader);

}  // namespace vek
