// Entry of the end-to-end suite: takes the run off the machine's port 8086 before anything else.
#include "isolation.hpp"
#include "test_configuration.hpp"
#include "wine_server.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// `--isolation-probe[=wine]` only tells the build whether a private network (and, with `wine`,
// private Wine servers) can be had here: exit status 0 if so.
const char probe_option[] = "--isolation-probe";

// `--in-a-network-of-its-own PROGRAM [ARGUMENT...]` runs PROGRAM in a network namespace of its own:
// runs of the CLI started so run side by side, each with its converter on a port 8086 of its own.
const char own_network_option[] = "--in-a-network-of-its-own";

// VEK_E2E_SHARED_NETWORK=1 tries the run as it goes where no namespace can be had.
vek_e2e::isolation_outcome isolate(bool private_wine_servers) {
    const char* shared = std::getenv("VEK_E2E_SHARED_NETWORK");
    if (shared != nullptr && std::strcmp(shared, "1") == 0) return {false, "VEK_E2E_SHARED_NETWORK=1"};
    return vek_e2e::isolate_from_the_machine(private_wine_servers);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], probe_option, sizeof probe_option - 1) == 0) {
        const auto outcome = isolate(std::strcmp(argv[1], "--isolation-probe=wine") == 0);
        if (!outcome.private_network) std::fprintf(stderr, "%s\n", outcome.reason.c_str());
        return outcome.private_network ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], own_network_option) == 0) {
        const auto outcome = vek_e2e::isolate_from_the_machine(false);
        if (!outcome.private_network) {
            std::fprintf(stderr, "vek_e2e_tests: no network of its own for %s: %s\n", argv[2], outcome.reason.c_str());
            return 126;
        }
        execv(argv[2], argv + 2);
        std::perror(argv[2]);
        return 127;
    }
    // First of all: a new user namespace can only be entered while the process has one thread.
    const auto isolation = isolate(vek_e2e::windows_target());
    testing::InitGoogleTest(&argc, argv);
    if (!isolation.private_network && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr,
                     "vek_e2e_tests: no private network here (%s); the cases use the machine's port 8086, "
                     "one at a time across processes (lock file %s)\n",
                     isolation.reason.c_str(), vek_e2e::port_lock_file().c_str());
    }
    std::unique_ptr<vek_e2e::wine_server> server;
    if (isolation.private_network && vek_e2e::windows_target() && !GTEST_FLAG_GET(list_tests))
        server = std::make_unique<vek_e2e::wine_server>(vek_e2e::run_prefix());
    return RUN_ALL_TESTS();
}
