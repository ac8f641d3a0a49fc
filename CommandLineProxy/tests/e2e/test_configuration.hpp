// Where the programs under test are and how to start them, from the environment or build defaults.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vek_e2e {

std::filesystem::path cli_program();        // VEK_CLI
std::filesystem::path converter_program();  // VEK_STANDIN
std::vector<std::string> run_prefix();      // VEK_RUN_PREFIX, split on blanks (e.g. an emulator)
std::filesystem::path port_lock_file();     // VEK_PORT_LOCK, optional: a lock file shared with other users of the port

}  // namespace vek_e2e
