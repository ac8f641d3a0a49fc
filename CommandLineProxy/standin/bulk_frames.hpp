// Very large or very many reply frames, produced piece by piece so they never sit in memory whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vek_standin {

// Receives the next piece to send; false when the client is gone, which stops the production.
using piece_sink = std::function<bool(std::string_view)>;

// One status frame whose text is `count` copies of `fill`, in pieces of at most `piece_bytes`
// (the markers ride with the first and last piece). Returns false when the sink refused a piece.
bool send_fill_status(std::uint64_t count, char fill, std::size_t piece_bytes, const piece_sink& send);

// Status frames with the texts PREFIX1 .. PREFIXcount, packed whole into pieces of about
// `piece_bytes` each (a frame is never split). Returns false when the sink refused a piece.
bool send_count_status(std::uint64_t count, std::string_view prefix, std::size_t piece_bytes, const piece_sink& send);

}  // namespace vek_standin
