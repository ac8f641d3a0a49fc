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
    // Keep the longest tail that is a proper beginning of the start marker.
    for (std::size_t keep = std::min(markers::frame_start.size() - 1, pending.size() - position); keep > 0; --keep) {
        if (pending.substr(pending.size() - keep) == markers::frame_start.substr(0, keep)) {
            return pending.size() - keep;
        }
    }
    return pending.size();
}

WholeFrameSearch::Step WholeFrameSearch::look(std::string_view unsearched) {
    std::size_t offset = 0;
    if (!inside_frame_) {
        const std::size_t start = unsearched.find(markers::frame_start);
        if (start == std::string_view::npos) {
            return {resume_before_partial(unsearched, markers::frame_start), false};
        }
        inside_frame_ = true;
        offset = start + markers::frame_start.size();
        unsearched.remove_prefix(offset);
    }
    const std::size_t end = unsearched.find(markers::frame_end);
    if (end == std::string_view::npos) {
        return {offset + resume_before_partial(unsearched, markers::frame_end), false};
    }
    return {offset + end + markers::frame_end.size(), true};
}

}  // namespace vek
