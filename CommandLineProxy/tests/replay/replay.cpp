// Replay through the intake: each read copied into the buffer's room and taken in, as handle_read does.
#include "replay.hpp"

#include <algorithm>

#include "exchange/reply_intake.hpp"
#include "protocol/markers.hpp"

namespace vek::replay {

std::ostream& operator<<(std::ostream& out, const Effect& effect) {
    if (!effect.stream) return out << "exit " << effect.exit_code;
    // Indexed by the enum's numeric value, so the order here must follow that of ConsoleStream.
    const char* names[] = {"out", "log", "err"};
    return out << names[static_cast<int>(*effect.stream)] << " \"" << effect.text << '"';
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    out << (outcome.completed ? "completed:" : "open:");
    for (const Effect& effect : outcome.effects) out << " [" << effect << ']';
    if (!outcome.held_only_what_frames_need) out << " (held bytes that no frame needs)";
    return out;
}

void RecordingSink::set_exit_code(std::int32_t exit_code) { effects.push_back(Effect::exit(exit_code)); }

void RecordingSink::write_line(ConsoleStream stream, std::string_view first, std::string_view second) {
    effects.push_back(Effect::line(stream, std::string(first).append(second)));
}

Outcome read_in_pieces(std::string_view stream, const std::vector<std::size_t>& cut_points, std::size_t read_size) {
    RecordingSink sink;
    Outcome outcome;
    ReplyIntake intake{ReceiveBuffer(read_size), {}};
    std::size_t from = 0;
    std::size_t next_cut = 0;
    while (from < stream.size()) {
        while (next_cut < cut_points.size() && cut_points[next_cut] <= from) ++next_cut;
        // Behind the last cut, the rest of the stream is one piece. Cuts {3, 3, 5} end pieces at 3
        // and 5, as the repeated 3 is skipped. No cut may lie beyond the stream's end, or `size`
        // could exceed what copy delivers.
        const std::size_t piece_end = next_cut < cut_points.size() ? cut_points[next_cut] : stream.size();
        const ReceiveBuffer::Room room = intake.buffer.prepare_room();
        // A piece larger than the room takes several reads: `from` moves on by what fitted, and
        // the same cut stays the target.
        const std::size_t size = std::min(room.size, piece_end - from);
        stream.copy(room.data, size, from);
        from += size;
        outcome.completed = take_in(intake, size, sink);
        outcome.largest_capacity = std::max(outcome.largest_capacity, intake.buffer.capacity());
        // Leaves before the check on held bytes, which therefore covers only reads that did not
        // complete the exchange.
        if (outcome.completed) break;
        const std::string_view held = intake.buffer.held();
        // In a frame, the held bytes must begin with its start marker; outside one, they must be
        // too few to be a whole marker. One failed read settles the flag for the whole replay.
        if (intake.reader.in_frame ? held.substr(0, markers::frame_start.size()) != markers::frame_start
                                   : held.size() >= markers::frame_start.size()) {
            outcome.held_only_what_frames_need = false;
        }
    }
    outcome.effects = std::move(sink.effects);
    return outcome;
}

}  // namespace vek::replay
