// Joining console lines into pieces of whole lines, one stream at a time.
#include "base/line_joiner.hpp"

namespace vek {

void LineJoiner::close_batch() {
    if (--open_batches_ == 0) write_pending();
}

}  // namespace vek
