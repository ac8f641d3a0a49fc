// One pass over a reply frame, block by block.
#include "protocol/frame_scan.hpp"

#include <algorithm>

#include "protocol/markers.hpp"
#include "protocol/utf8_repair.hpp"

namespace vek {
namespace {

constexpr std::size_t npos = std::string_view::npos;
// The end marker and the kind markers are searched for a block at a time.
constexpr std::size_t block_size = std::size_t{32} * 1024;
// The NUL and UTF-8 checks follow that search at most this far behind: near
// enough that what they read is still in cache, far enough that a frame whose
// end has not arrived yet (looked at again after the next read) is rarely
// checked for nothing.
constexpr std::size_t check_window = std::size_t{128} * 1024;
// A sequence that the end of a checked stretch cuts off is checked again with the next stretch.
constexpr std::size_t longest_utf8_sequence = 4;

// The offset into the body of a marker found at `at` in the received bytes,
// if it lies whole inside the message.
std::size_t inside_message(std::size_t at, std::string_view marker, std::size_t body_start, std::size_t message_end) {
    if (at == npos || at + marker.size() > message_end) return npos;
    return at - body_start;
}

// The first start marker at or after `position`. Most often the next frame
// follows the previous one at once, and `position` is that one's end marker:
// then only the end marker's last '@' can begin the start marker, and it
// begins there or just after it.
std::size_t find_frame_start(std::string_view pending, std::size_t position) {
    if (markers::marker_at(pending, position, markers::frame_end)) {
        position += markers::frame_end.size() - 1;
        if (markers::marker_at(pending, position, markers::frame_start)) return position;
        if (markers::marker_at(pending, position + 1, markers::frame_start)) return position + 1;
    }
    return pending.find(markers::frame_start, position);
}

// Where a body's first NUL is and whether the bytes in front of it are
// well-formed UTF-8, learnt stretch by stretch. All offsets are into the
// received bytes.
class BodyChecks {
public:
    explicit BodyChecks(std::size_t body_start) : checked_(body_start), utf8_checked_(body_start) {}

    std::size_t checked() const { return checked_; }
    std::size_t nul() const { return nul_; }
    bool message_is_utf8(std::size_t message_end) const { return !malformed_ && utf8_checked_ >= message_end; }

    // Checks the bytes up to `until`; `body_end_reached` says that the body ends there.
    void check_up_to(std::string_view pending, std::size_t until, bool body_end_reached) {
        if (nul_ == npos) {
            const std::size_t found = pending.substr(checked_, until - checked_).find('\0');
            if (found != npos) nul_ = checked_ + found;
        }
        checked_ = until;
        if (malformed_) return;
        const std::size_t check_end = std::min(nul_, until);
        if (utf8_checked_ < check_end) {
            utf8_checked_ += well_formed_utf8_length(pending.substr(utf8_checked_, check_end - utf8_checked_));
        }
        const std::size_t unchecked = check_end - std::min(check_end, utf8_checked_);
        const bool message_end_reached = body_end_reached || nul_ != npos;
        malformed_ = message_end_reached ? unchecked > 0 : unchecked >= longest_utf8_sequence;
    }

private:
    std::size_t checked_;
    std::size_t nul_ = npos;
    std::size_t utf8_checked_;  // the bytes in front of it are well-formed
    bool malformed_ = false;
};

}  // namespace

std::optional<ScannedFrame> scan_next_frame(std::string_view pending, std::size_t& position) {
    const std::size_t start = find_frame_start(pending, position);
    if (start == npos) return std::nullopt;
    const std::size_t body_start = start + markers::frame_start.size();

    // All offsets into `pending`. Kind markers are noted wherever they occur
    // and kept only if they turn out to lie inside the message: a later
    // occurrence of the same kind cannot, once the first one does not.
    KindMarkers kinds;
    BodyChecks checks(body_start);
    for (std::size_t block_start = body_start; block_start < pending.size(); block_start += block_size) {
        const std::size_t block_end = std::min(pending.size(), block_start + block_size);
        const std::string_view block = pending.substr(block_start, block_end - block_start);

        std::size_t end = npos;
        for (std::size_t in_block = block.find('@'); in_block != npos; in_block = block.find('@', in_block + 1)) {
            const std::size_t at = block_start + in_block;
            if (markers::marker_at(pending, at, markers::frame_end)) {
                end = at;
                break;
            }
            note_kind_marker(pending, at, kinds);
        }
        if (end == npos) {
            if (block_end - checks.checked() >= check_window) checks.check_up_to(pending, block_end, false);
            continue;
        }

        checks.check_up_to(pending, end, true);
        const std::size_t message_end = std::min(checks.nul(), end);
        ScannedFrame frame;
        frame.body = pending.substr(body_start, end - body_start);
        frame.message_size = message_end - body_start;
        frame.message_is_utf8 = checks.message_is_utf8(message_end);
        frame.kinds.complete = inside_message(kinds.complete, markers::complete, body_start, message_end);
        frame.kinds.error = inside_message(kinds.error, markers::error, body_start, message_end);
        frame.kinds.warning = inside_message(kinds.warning, markers::warning, body_start, message_end);
        frame.kinds.status = inside_message(kinds.status, markers::status, body_start, message_end);
        position = end;
        return frame;
    }
    return std::nullopt;
}

}  // namespace vek
