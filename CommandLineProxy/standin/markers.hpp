// The stand-in speaks the CLI's protocol: its marker texts come from the one place that defines them.
#pragma once

#include "protocol/markers.hpp"

namespace vek_standin {

namespace markers = vek::markers;

}  // namespace vek_standin
