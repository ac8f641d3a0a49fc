// One Wine server for a whole end-to-end run in its own namespace, ended with the run.
#pragma once

#include <string>
#include <vector>

namespace vek_e2e {

// Starts a server for WINEPREFIX in this namespace, and lets Wine set up its own programs
// (services, devices) through a first program, so that the cases start theirs on a ready server
// and nothing of Wine's own is left for a case to wait for. Must be made before any case runs:
// Wine's own programs must not become descendants of this process. Ends the server when destroyed.
class wine_server {
public:
    explicit wine_server(std::vector<std::string> emulator);
    ~wine_server();
    wine_server(const wine_server&) = delete;
    wine_server& operator=(const wine_server&) = delete;

private:
    std::string server_program_;
};

}  // namespace vek_e2e
