// Starts and ends the run's Wine server with plain spawns: the process runner would adopt it.
#include "wine_server.hpp"

#include <cstdio>
#include <filesystem>

#include "run_to_end.hpp"

namespace vek_e2e {
namespace {

using vek_test::run_to_end;

// The server program sits beside Wine's launcher (Debian keeps both off the PATH).
std::string server_beside(const std::string& launcher) {
    const std::filesystem::path beside = std::filesystem::path(launcher).parent_path() / "wineserver";
    std::error_code ignored;
    return std::filesystem::exists(beside, ignored) ? beside.string() : "wineserver";
}

}  // namespace

wine_server::wine_server(std::vector<std::string> emulator)
    : server_program_(server_beside(emulator.empty() ? std::string() : emulator.front())) {
    // Kept for a minute after its last program, so that a run that dies leaves nothing behind
    // for long; the destructor ends it at once.
    if (run_to_end({server_program_, "-p60"}) != 0)
        std::fprintf(stderr, "vek_e2e_tests: could not start %s\n", server_program_.c_str());
    emulator.insert(emulator.end(), {"cmd", "/c", "exit"});
    run_to_end(emulator);
}

wine_server::~wine_server() {
    run_to_end({server_program_, "-k"});
    run_to_end({server_program_, "-w"});
}

}  // namespace vek_e2e
