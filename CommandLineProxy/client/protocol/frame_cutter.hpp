// Cutting reply frames ("@VEK@" body "@VEK_END@") out of received bytes, without copying them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vek {

// Returns the body of the next whole frame that starts at or after `position`
// and moves `position` to that frame's end marker, where the search for the
// next start marker resumes. Returns nothing, and leaves `position` alone,
// when no whole frame is left: a frame whose end marker has not arrived yet is
// not cut, so that it can be handled once it is complete.
std::optional<std::string_view> extract_message(std::string_view pending, std::size_t& position);

// Where the bytes that may still become part of a frame begin, once
// extract_message has found no whole frame after `position`: the first start
// marker, or else a tail that could be the beginning of one. Everything before
// it belongs to no frame and can be dropped.
std::size_t unfinished_frame_start(std::string_view pending, std::size_t position);

// Where the search for whole frames stands between reads, in offsets into
// the bytes the reader holds. Only a frame in progress is held across reads:
// while no frame is open, the reader holds at most the few bytes that may
// begin a start marker.
struct FrameSearch {
    // The held bytes begin with the start marker of a frame whose end marker
    // has not arrived.
    bool frame_open = false;
    // Where the search for that frame's end marker resumes: far enough back
    // that an end marker split across reads is still seen whole.
    std::size_t resume_at = 0;
};

struct Arrival {
    // Held bytes at the front that belong to no frame, to let go of now.
    std::size_t drop = 0;
    // Past those, the held bytes hold a whole frame: they are for the reply
    // handling, and after it for frame_search_after_handling.
    bool whole_frame = false;
};

// Looks at the held bytes after a read appended to them, each byte about once
// however the stream is split (a plain search for the end marker would
// re-scan a large frame on every read, and would be fooled by an end marker
// that overlaps the start marker). Afterwards `search` counts from the first
// byte that is kept.
Arrival look_at_arrival(FrameSearch& search, std::string_view held);

// After the reply handling used the first `consumed` held bytes and left no
// whole frame in the rest: how many held bytes to let go of, and where the
// search stands in what is kept.
std::size_t frame_search_after_handling(FrameSearch& search, std::string_view held, std::size_t consumed);

}  // namespace vek
