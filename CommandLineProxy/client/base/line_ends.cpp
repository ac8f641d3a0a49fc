// Lone LFs become CR LF, a converter's own CR LF stays as it came.
#include "base/line_ends.hpp"

namespace vek {

void append_with_crlf(std::string& line, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
        line.append(text, from, lf - from);
        const bool after_cr = lf > 0 ? text[lf - 1] == '\r' : !line.empty() && line.back() == '\r';
        if (!after_cr) line += '\r';
        from = lf;
    }
    line.append(text, from, std::string_view::npos);
}

}  // namespace vek
