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

    // How many reads ended inside a line: a program that writes each line whole, in one write,
    // never leaves one there, however late or slowly it is read (short outputs; a read takes at
    // most 64 KiB). One that prints a line's start before its end has arrived shows it in any read
    // made in between.
    int reads_ending_inside_a_line() const { return reads_ending_inside_a_line_; }

private:
    std::string bytes_;
    std::string pending_line_;
    std::vector<timed_line> lines_;
    int reads_ending_inside_a_line_ = 0;
};

}  // namespace vek_e2e
