// Reply intake: the frame search decides when the reply handling runs and what the buffer keeps.
#include "exchange/reply_intake.hpp"

#include "exchange/reply_handling.hpp"

namespace vek {

bool take_in(ReplyIntake& intake, std::size_t bytes_read, ReplySink& sink) {
    intake.buffer.commit(bytes_read);
    const Arrival arrival = look_at_arrival(intake.search, intake.buffer.held());
    intake.buffer.drop(arrival.drop);
    // The reply handling sees a frame only once it is whole: an unfinished
    // frame, however large, is neither shown nor scanned again on every read.
    if (!arrival.whole_frame) return false;
    const RepliesHandled handled = handle_replies(intake.buffer.held(), sink);
    if (handled.completed) return true;
    intake.buffer.drop(frame_search_after_handling(intake.search, intake.buffer.held(), handled.consumed));
    return false;
}

}  // namespace vek
