// Decodes a fuzzer input into the converter's stream and the sizes of the reads that bring it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::fuzz {

// Streams are cut off at one of two depths, so that a large repeat count costs
// bounded time: short ones for throughput (many inputs a second), long ones to
// reach the reader's blocks and the read loop's growing buffer.
inline constexpr std::size_t short_stream_limit = std::size_t{4} * 1024;
inline constexpr std::size_t long_stream_limit = std::size_t{256} * 1024;

struct FuzzInput {
    // Sizes of the reads, used in turn; empty when the input names none.
    std::vector<std::size_t> piece_sizes;
    std::string stream;
};

// Input layout:
//   byte 0               how many piece-size bytes follow (byte % 32);
//   piece-size bytes     each b gives (b % 64 + 1) << (6 * (b / 64)): 1 to 64,
//                        up to 4 KiB, 256 KiB or 16 MiB, so that reads can be
//                        as small as a byte or larger than the scan's windows;
//   head, middle length  one byte each;
//   repeat count         two bytes, little-endian;
//   the rest             head bytes, middle bytes, then the tail.
// The stream is head + middle x repeat count + tail, at most `stream_limit`
// (fewer repeats when the limit is reached):
// a seed of a few hundred bytes reaches hundreds of KiB without the fuzzer
// having to grow the input byte by byte. Missing fields count as zero.
FuzzInput decode_fuzz_input(const std::uint8_t* data, std::size_t size, std::size_t stream_limit);

}  // namespace vek::fuzz
