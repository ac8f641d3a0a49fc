// Replaying a reply stream through the CLI's own intake, split into reads in any way, and recording what it shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/receive_buffer.hpp"
#include "exchange/reply_handling.hpp"

namespace vek::replay {

// One effect of the replies: a console line, or a store to the exit status.
struct Effect {
    std::optional<ConsoleStream> stream;
    std::string text;
    std::int32_t exit_code = 0;

    static Effect line(ConsoleStream stream, std::string text) { return {stream, std::move(text), 0}; }
    static Effect exit(std::int32_t code) { return {std::nullopt, {}, code}; }
    bool operator==(const Effect& other) const {
        return stream == other.stream && text == other.text && exit_code == other.exit_code;
    }
};
std::ostream& operator<<(std::ostream& out, const Effect& effect);

// Records every effect, in order, with each line as the reply handling passed it.
class RecordingSink final : public ReplySink {
public:
    std::vector<Effect> effects;
    void set_exit_code(std::int32_t exit_code) override;
    // The line's pieces joined, as the console writes them.
    void write_line(ConsoleStream stream, std::string_view first, std::string_view second) override;
};

// What reading a stream came to.
struct Outcome {
    std::vector<Effect> effects;
    bool completed = false;
    // After every read, the buffer held a frame in progress from its start
    // marker, or else fewer bytes than a start marker.
    bool held_only_what_frames_need = true;
    // The buffer's largest capacity after any read (not compared: it depends on the reads).
    std::size_t largest_capacity = 0;

    bool operator==(const Outcome& other) const {
        return effects == other.effects && completed == other.completed &&
               held_only_what_frames_need == other.held_only_what_frames_need;
    }
};
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// Reads `stream` as the reply reader does, each read ending at the next of
// `cut_points` (ascending offsets into the stream) or where the buffer's room
// ends, whichever comes first; the buffer asks for reads of `read_size`.
Outcome read_in_pieces(std::string_view stream, const std::vector<std::size_t>& cut_points,
                       std::size_t read_size = ReceiveBuffer::default_read_size);

// `stream` read whole through `read` (a function from cut points to a result
// that has == and <<), and described, the first way of splitting it that
// comes to something else: at every offset, at every pair of offsets when
// `pairs` is set, and byte by byte.
template <class Result>
struct SplitReplay {
    Result whole;
    std::string difference;  // empty when every split came to `whole`
};

template <class Read>
auto replay_every_split(std::string_view stream, Read read, bool pairs = false) {
    using Result = decltype(read(std::vector<std::size_t>{}));
    SplitReplay<Result> replay{read(std::vector<std::size_t>{}), {}};
    const auto differs = [&](const std::vector<std::size_t>& cut_points, const std::string& how) {
        const Result split = read(cut_points);
        if (split == replay.whole) return false;
        std::ostringstream text;
        text << how << ": " << split << "\n  whole read: " << replay.whole;
        replay.difference = text.str();
        return true;
    };
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        if (differs({cut}, "split at " + std::to_string(cut))) return replay;
        for (std::size_t second = cut + 1; pairs && second < stream.size(); ++second) {
            if (differs({cut, second}, "split at " + std::to_string(cut) + " and " + std::to_string(second))) {
                return replay;
            }
        }
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) every_byte.push_back(cut);
    differs(every_byte, "byte by byte");
    return replay;
}

}  // namespace vek::replay
