// The default behaviour: a small real conversion (line endings) driven by the request's arguments.
#pragma once

#include <string>
#include <vector>

namespace vek_standin {

// Reads and writes files relative to the current directory and returns the reply
// frames in the order they must be sent; the last one is always a completion.
std::vector<std::string> run_conversion_job(const std::vector<std::string>& arguments);

}  // namespace vek_standin
