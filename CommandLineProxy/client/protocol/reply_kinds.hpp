// Which kind markers a reply's message holds, and where each first occurs.
#pragma once

#include <cstddef>
#include <string_view>

namespace vek {

// Where each kind marker first occurs (npos where it does not).
struct KindMarkers {
    std::size_t complete = std::string_view::npos;
    std::size_t error = std::string_view::npos;
    std::size_t warning = std::string_view::npos;
    std::size_t status = std::string_view::npos;
};

// Records the kind marker that begins at `at` in `text` (which holds an '@'
// there), unless one of its kind was seen before. Every marker begins with '@',
// so one pass over a body's '@'s finds them all, where a search per kind would
// read a large body four times.
void note_kind_marker(std::string_view text, std::size_t at, KindMarkers& found);

}  // namespace vek
