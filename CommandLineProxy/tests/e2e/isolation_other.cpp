// Isolation where the system has no namespaces: the run shares the machine's port 8086.
#include "isolation.hpp"

namespace vek_e2e {

isolation_outcome isolate_from_the_machine(bool) { return {false, "this system has no network namespaces"}; }

bool port_is_private() { return false; }

}  // namespace vek_e2e
