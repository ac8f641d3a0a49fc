// The frame reader: the one place where a frame's start and end are found.
#include "protocol/frame_reader.hpp"

#include <algorithm>

#include "protocol/markers.hpp"
#include "protocol/utf8_repair.hpp"

namespace vek {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// A large body is taken a block at a time: each block is searched for the
// markers, then for the NUL and malformed UTF-8, while it is still in cache.
constexpr std::size_t block_size = std::size_t{32} * 1024;

// Whether an '@' begins the end marker or a kind marker is known once this
// many bytes from it have arrived; until then the search waits in front of it.
constexpr std::size_t longest_marker = markers::complete.size();
static_assert(markers::frame_end.size() <= longest_marker && markers::error.size() <= longest_marker &&
                  markers::warning.size() <= longest_marker && markers::status.size() <= longest_marker,
              "an '@' is decided once the longest marker that may begin at it has arrived");

// A sequence cut off by the end of what has arrived is checked again with what follows.
constexpr std::size_t longest_utf8_sequence = 4;

// The first start marker at or after `from`. Most often the next frame
// follows the previous one at once, and `from` is that one's end marker's
// last '@': the start marker begins there or just after it.
std::size_t find_frame_start(std::string_view held, std::size_t from) {
    if (markers::marker_at(held, from, markers::frame_start)) return from;
    if (markers::marker_at(held, from + 1, markers::frame_start)) return from + 1;
    return held.find(markers::frame_start, from);
}

// How many bytes at the end of `text` are a proper beginning of the start marker.
std::size_t start_marker_tail(std::string_view text) {
    for (std::size_t keep = std::min(markers::frame_start.size() - 1, text.size()); keep > 0; --keep) {
        if (text.substr(text.size() - keep) == markers::frame_start.substr(0, keep)) return keep;
    }
    return 0;
}

// Searches the body's bytes from `reader.examined` up to `until` (all of them
// known to be body) for the first NUL and for malformed UTF-8 in front of it.
// `body_end_reached`: the body ends at `until`.
void check_message_bytes(FrameReader& reader, std::string_view body, std::size_t until, bool body_end_reached) {
    if (reader.nul == npos) {
        const std::size_t found = body.substr(reader.examined, until - reader.examined).find('\0');
        if (found != npos) reader.nul = reader.examined + found;
    }
    if (reader.malformed) return;
    const std::size_t check_end = std::min(reader.nul, until);
    if (reader.utf8_end < check_end) {
        reader.utf8_end += well_formed_utf8_length(body.substr(reader.utf8_end, check_end - reader.utf8_end));
    }
    // Bytes left unchecked are malformed once nothing more can complete them.
    const std::size_t unchecked = check_end - std::min(check_end, reader.utf8_end);
    const bool message_end_reached = body_end_reached || reader.nul != npos;
    reader.malformed = message_end_reached ? unchecked > 0 : unchecked >= longest_utf8_sequence;
}

// Goes on through the open frame's body (`body`: from its first byte to the
// last held one) from where the last read stopped. Returns where the end
// marker begins, or npos when it has not arrived.
std::size_t find_body_end(FrameReader& reader, std::string_view body) {
    while (reader.examined < body.size()) {
        const std::size_t block_start = reader.examined;
        const std::size_t block_end = std::min(body.size(), block_start + block_size);
        const std::string_view block = body.substr(block_start, block_end - block_start);
        std::size_t stop = block_end;
        bool end_found = false;
        for (std::size_t in_block = block.find('@'); in_block != npos; in_block = block.find('@', in_block + 1)) {
            const std::size_t at = block_start + in_block;
            if (markers::marker_at(body, at, markers::frame_end)) {
                stop = at;
                end_found = true;
                break;
            }
            // The '@' may still begin the end marker, or a kind marker the
            // end marker then cuts short: it is looked at again after the next read.
            if (body.size() - at < longest_marker) {
                stop = at;
                break;
            }
            note_kind_marker(body, at, reader.kinds);
        }
        check_message_bytes(reader, body, stop, end_found);
        reader.examined = stop;
        if (end_found) return stop;
        if (stop < block_end) return npos;
    }
    return npos;
}

// The offset of a kind marker found at `at` in the body, if it lies whole
// inside the message. A later one of the same kind cannot, once the first does not.
std::size_t inside_message(std::size_t at, std::string_view marker, std::size_t message_size) {
    return at != npos && at + marker.size() <= message_size ? at : npos;
}

}  // namespace

std::optional<Frame> extract_message(FrameReader& reader, std::string_view held) {
    if (!reader.in_frame) {
        const std::size_t start = find_frame_start(held, reader.at);
        if (start == npos) {
            reader.at = held.size() - start_marker_tail(held.substr(std::min(reader.at, held.size())));
            return std::nullopt;
        }
        reader = FrameReader{};
        reader.at = start;
        reader.in_frame = true;
    }
    // The end marker is looked for past the whole start marker only, so that
    // one overlapping it ("@VEK@VEK_END@") does not end the frame.
    const std::size_t body_start = reader.at + markers::frame_start.size();
    const std::string_view body = held.substr(body_start);
    const std::size_t end = find_body_end(reader, body);
    if (end == npos) return std::nullopt;

    Frame frame;
    frame.body = body.substr(0, end);
    frame.message = body.substr(0, std::min(reader.nul, end));
    frame.message_is_utf8 = !reader.malformed && reader.utf8_end >= frame.message.size();
    frame.kinds.complete = inside_message(reader.kinds.complete, markers::complete, frame.message.size());
    frame.kinds.error = inside_message(reader.kinds.error, markers::error, frame.message.size());
    frame.kinds.warning = inside_message(reader.kinds.warning, markers::warning, frame.message.size());
    frame.kinds.status = inside_message(reader.kinds.status, markers::status, frame.message.size());

    // Only the end marker's last '@' can begin the next start marker.
    reader = FrameReader{};
    reader.at = body_start + end + markers::frame_end.size() - 1;
    return frame;
}

std::size_t let_go(FrameReader& reader) {
    const std::size_t count = reader.at;
    reader.at = 0;
    return count;
}

}  // namespace vek
