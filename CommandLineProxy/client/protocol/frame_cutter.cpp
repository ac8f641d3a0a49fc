// Frame cutting over received bytes.
#include "protocol/frame_cutter.hpp"

#include <algorithm>

#include "protocol/markers.hpp"

namespace vek {
namespace {

// Where to resume after `marker` was not found in `text`: far enough back that
// a marker split across reads is still seen whole.
std::size_t resume_before_partial(std::string_view text, std::string_view marker) {
    return text.size() - std::min(text.size(), marker.size() - 1);
}

// Where the longest tail of `text` that is a proper beginning of the start
// marker begins (text.size() when there is none).
std::size_t start_marker_tail(std::string_view text) {
    for (std::size_t keep = std::min(markers::frame_start.size() - 1, text.size()); keep > 0; --keep) {
        if (text.substr(text.size() - keep) == markers::frame_start.substr(0, keep)) return text.size() - keep;
    }
    return text.size();
}

}  // namespace

std::optional<std::string_view> extract_message(std::string_view pending, std::size_t& position) {
    const std::size_t start = pending.find(markers::frame_start, position);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t body_start = start + markers::frame_start.size();
    const std::size_t end = pending.find(markers::frame_end, body_start);
    if (end == std::string_view::npos) return std::nullopt;
    position = end;
    return pending.substr(body_start, end - body_start);
}

std::size_t unfinished_frame_start(std::string_view pending, std::size_t position) {
    const std::size_t start = pending.find(markers::frame_start, position);
    if (start != std::string_view::npos) return start;
    return position + start_marker_tail(pending.substr(position));
}

Arrival look_at_arrival(FrameSearch& search, std::string_view held) {
    Arrival arrival;
    if (!search.frame_open) {
        const std::size_t start = held.find(markers::frame_start);
        if (start == std::string_view::npos) {
            arrival.drop = start_marker_tail(held);
            search.resume_at = 0;
            return arrival;
        }
        arrival.drop = start;
        search.frame_open = true;
        // The end marker is looked for past the start marker only, so that
        // one overlapping it ("@VEK@VEK_END@") does not end the frame.
        search.resume_at = markers::frame_start.size();
    }
    const std::string_view frame = held.substr(arrival.drop);
    if (frame.find(markers::frame_end, search.resume_at) != std::string_view::npos) {
        arrival.whole_frame = true;
        return arrival;
    }
    search.resume_at = std::max(search.resume_at, resume_before_partial(frame, markers::frame_end));
    return arrival;
}

std::size_t frame_search_after_handling(FrameSearch& search, std::string_view held, std::size_t consumed) {
    const std::string_view rest = held.substr(consumed);
    const std::size_t start = rest.find(markers::frame_start);
    if (start == std::string_view::npos) {
        search = FrameSearch{};
        return consumed + start_marker_tail(rest);
    }
    // What follows this start marker holds no end marker, or the reply
    // handling would have handled the frame.
    const std::string_view frame = rest.substr(start);
    search.frame_open = true;
    search.resume_at = std::max(markers::frame_start.size(), resume_before_partial(frame, markers::frame_end));
    return consumed + start;
}

}  // namespace vek
