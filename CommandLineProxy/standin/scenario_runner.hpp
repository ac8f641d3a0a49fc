// Plays a parsed scenario against the one client, top to bottom.
#pragma once

#include "client_session.hpp"
#include "scenario.hpp"

#include <vector>

namespace vek_standin {

// Returns the stand-in's exit status; throws standin_failure for its own failures.
int run_scenario(const std::vector<scenario_step>& steps, client_session& session);

}  // namespace vek_standin
