// Splits captured output into lines, stamping each with the moment its line end arrived.
#include "output_capture.hpp"

#include "test_configuration.hpp"

namespace vek_e2e {

void captured_stream::append(const std::string& chunk, std::chrono::steady_clock::time_point arrived) {
    if (chunk.empty()) return;
    const bool was_mid_line = !bytes_.empty() && bytes_.back() != '\n';
    if (was_mid_line) {
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(arrived - mid_line_since_);
        if (waited > longest_mid_line_wait_) longest_mid_line_wait_ = waited;
    }
    if (chunk.back() != '\n') mid_line_since_ = arrived;
    bytes_ += chunk;
    for (char c : chunk) {
        if (c == '\n') {
            // A Windows program's line end is CR LF; the line is the text in front of either.
            if (windows_target() && !pending_line_.empty() && pending_line_.back() == '\r') pending_line_.pop_back();
            lines_.push_back({pending_line_, arrived});
            pending_line_.clear();
        } else {
            pending_line_ += c;
        }
    }
}

std::chrono::milliseconds captured_stream::longest_wait_inside_a_line() const { return longest_mid_line_wait_; }

}  // namespace vek_e2e
