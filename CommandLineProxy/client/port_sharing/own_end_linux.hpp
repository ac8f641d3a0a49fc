// The run's own socket as the Linux kernel holds it. Apart from the rest of the port view: the
// kernel's tcp_info that it reads cannot stand beside the C library's in one compiler run.
#pragma once

#include "port_sharing/owner_facts.hpp"

namespace vek {

OwnEnd inspect_own_end(int descriptor);

}  // namespace vek
