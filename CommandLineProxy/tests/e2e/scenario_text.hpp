// Builds lines of stand-in scenario files from arbitrary bytes.
#pragma once

#include <string>

namespace vek_e2e {

// Escapes bytes for a scenario TEXT/BYTES argument so the stand-in sends exactly these bytes.
std::string scenario_escape(const std::string& bytes);

// One `raw` directive line (with its line end) sending exactly `bytes`.
std::string raw_line(const std::string& bytes);

}  // namespace vek_e2e
