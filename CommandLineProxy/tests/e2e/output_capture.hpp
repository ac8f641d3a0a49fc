// Collects one output stream of a program as bytes and as timestamped lines.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vek_e2e {

struct timed_line {
    std::string text;  // without the line end
    std::chrono::steady_clock::time_point arrived;
};

class captured_stream {
public:
    void append(const std::string& chunk, std::chrono::steady_clock::time_point arrived);

    const std::string& bytes() const { return bytes_; }
    // Complete lines only: an unterminated tail is in bytes() but never counted as a line.
    const std::vector<timed_line>& lines() const { return lines_; }

    // The longest time the stream sat in the middle of a line (some of it written, its end not yet):
    // a program that prints whole lines at once keeps this near zero.
    std::chrono::milliseconds longest_wait_inside_a_line() const;

private:
    std::string bytes_;
    std::string pending_line_;
    std::vector<timed_line> lines_;
    std::chrono::steady_clock::time_point mid_line_since_;
    std::chrono::milliseconds longest_mid_line_wait_{0};
};

}  // namespace vek_e2e
