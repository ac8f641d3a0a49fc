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

// Tells, read after read, when the received bytes hold a whole frame, looking
// at every byte about once however the stream is split (a plain search for the
// end marker would re-scan a large frame on every read, and would be fooled by
// an end marker that overlaps the start marker).
class WholeFrameSearch {
public:
    struct Step {
        std::size_t resume_at;  // offset in `unsearched` where the next look begins
        bool found;             // a whole frame ends just before `resume_at`
    };

    // `unsearched` runs from where the previous step said to resume to the end
    // of what has arrived so far.
    Step look(std::string_view unsearched);

private:
    bool inside_frame_ = false;
};

}  // namespace vek
