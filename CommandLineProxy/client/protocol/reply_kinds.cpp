// Kind markers, told apart by the letter after their '@'.
#include "protocol/reply_kinds.hpp"

#include "protocol/markers.hpp"

namespace vek {
namespace {

static_assert(markers::complete[1] == 'C' && markers::error[1] == 'E' && markers::warning[1] == 'W' &&
                  markers::status[1] == 'S',
              "note_kind_marker tells the markers apart by their second letter");

void note_first(std::size_t& first, std::string_view text, std::size_t at, std::string_view marker) {
    if (first == std::string_view::npos && markers::marker_at(text, at, marker)) first = at;
}

}  // namespace

void note_kind_marker(std::string_view text, std::size_t at, KindMarkers& found) {
    // The letter after the '@' tells which marker can start here, so each '@'
    // costs one comparison, not four.
    switch (at + 1 < text.size() ? text[at + 1] : '\0') {
        case 'C':
            note_first(found.complete, text, at, markers::complete);
            break;
        case 'E':
            note_first(found.error, text, at, markers::error);
            break;
        case 'W':
            note_first(found.warning, text, at, markers::warning);
            break;
        case 'S':
            note_first(found.status, text, at, markers::status);
            break;
        default:
            break;
    }
}

}  // namespace vek
