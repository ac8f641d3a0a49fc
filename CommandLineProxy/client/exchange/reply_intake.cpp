// Reply intake: commit the read, handle every whole frame, let go of what no frame needs.
#include "exchange/reply_intake.hpp"

#include "exchange/reply_handling.hpp"

namespace vek {

bool take_in(ReplyIntake& intake, std::size_t bytes_read, ReplySink& sink) {
    intake.buffer.commit(bytes_read);
    // The frames are views into the held bytes, which stay put until the drop.
    while (const auto frame = extract_message(intake.reader, intake.buffer.held())) {
        if (handle_reply(*frame, sink)) return true;
    }
    intake.buffer.drop(let_go(intake.reader));
    return false;
}

}  // namespace vek
