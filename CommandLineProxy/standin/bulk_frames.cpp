// Very large or very many reply frames, produced piece by piece so they never sit in memory whole.
#include "bulk_frames.hpp"

#include "frames.hpp"
#include "markers.hpp"

#include <algorithm>
#include <string>

namespace vek_standin {

// Collects frame bytes in one string and hands it to the sink each time it reaches the piece size,
// then reuses it. A refusal from the sink ends the production at once.
bool send_fill_status(std::uint64_t count, char fill, std::size_t piece_bytes, const piece_sink& send) {
    // With a piece size of 0 there would never be room for a fill character, and the loop would
    // not end.
    piece_bytes = std::max<std::size_t>(piece_bytes, 1);
    std::string piece(markers::frame_start);
    piece.append(markers::status);
    std::uint64_t left = count;
    for (;;) {
        // The opening markers alone may fill the first piece; it then goes out without text and
        // the next one has room.
        const auto room = piece.size() < piece_bytes ? piece_bytes - piece.size() : 0;
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
        piece.append(take, fill);
        left -= take;
        if (left == 0) {
            break;
        }
        if (piece.size() >= piece_bytes) {
            if (!send(piece)) {
                return false;
            }
            piece.clear();
        }
    }
    piece.append(markers::frame_end);
    return send(piece);
}

bool send_count_status(std::uint64_t count, std::string_view prefix, std::size_t piece_bytes, const piece_sink& send) {
    std::string piece;
    for (std::uint64_t number = 1; number <= count; ++number) {
        piece.append(status_frame(std::string(prefix) + std::to_string(number)));
        if (piece.size() >= piece_bytes) {
            if (!send(piece)) {
                return false;
            }
            piece.clear();
        }
    }
    // A count of 0 sends nothing and still succeeds.
    return piece.empty() || send(piece);
}

}  // namespace vek_standin
