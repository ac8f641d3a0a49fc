// Splits captured output into lines, stamping each with the moment its line end arrived.
#include "output_capture.hpp"

#include "test_configuration.hpp"

namespace vek_e2e {

void captured_stream::append(const std::string& chunk, std::chrono::steady_clock::time_point arrived) {
    if (chunk.empty()) return;
    if (chunk.back() != '\n') ++reads_ending_inside_a_line_;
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

}  // namespace vek_e2e
