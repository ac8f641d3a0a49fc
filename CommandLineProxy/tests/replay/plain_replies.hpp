// A plain model of the reply stream, written as the README describes it, to hold the CLI's reader and reply handling
// to.
#pragma once

#include <string_view>
#include <vector>

#include "protocol/reply_kinds.hpp"
#include "replay.hpp"

namespace vek::plain {

// The bodies of the whole frames in `stream`, in order. A frame runs from a
// start marker to the first end marker after that whole start marker; the
// next start marker is looked for from that end marker on.
std::vector<std::string_view> frame_bodies(std::string_view stream);

// The part of a body that counts: everything in front of its first NUL.
std::string_view message_of(std::string_view body);

// Where each kind marker first occurs in `message`, each searched for on its own.
KindMarkers kind_markers(std::string_view message);

// What the CLI shows for `stream` read whole: each frame's message in turn,
// its kind by the first test that holds (completion, error, warning, status),
// its text repaired, up to a completion.
replay::Outcome replies(std::string_view stream);

}  // namespace vek::plain
