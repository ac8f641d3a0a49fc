// Entry point of the stand-in converter: runs a small real conversion or a scripted scenario for one CLI request.
#include "client_session.hpp"
#include "conversion_job.hpp"
#include "files.hpp"
#include "request.hpp"
#include "scenario.hpp"
#include "scenario_runner.hpp"

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace vek_standin;

// Checks the command line, reads the settings from environment variables and then serves one
// client in one of two ways. With a scenario file named, the file is parsed and played by
// run_scenario; otherwise the client's request is decoded and the conversion job's replies are
// sent back. Failures that arrive as standin_failure are turned into a message and an exit status
// in main.
constexpr int usage_status = 2;

int report_failure(const std::string& message, int status) {
    std::cerr << "VEK-Converter (stand-in): " << message << std::endl;
    return status;
}

// Environment values are in the platform's narrow encoding, which is what path(string) expects.
std::optional<std::filesystem::path> path_from_environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty scenario variable selects the default
    // mode.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

int run_default_mode(session_settings settings) {
    client_session session(std::move(settings));
    // The client must be there before raw_request() is read for the job below.
    session.ensure_client();
    for (const auto& reply : run_conversion_job(decode_request(session.raw_request()))) {
        if (!session.send(reply)) {
            // A failed send ends the run with status 0 and skips finish(), since the remaining
            // replies have no receiver.
            return 0;
        }
    }
    session.finish();
    return 0;
}

int run_scenario_mode(const std::filesystem::path& scenario_file, session_settings settings) {
    const auto scenario_name = scenario_file.string();
    const auto text = read_whole_file(scenario_file);
    if (!text) {
        return report_failure(scenario_name + ": cannot read scenario file", usage_status);
    }
    std::vector<scenario_step> steps;
    try {
        // Parsing comes before the session is constructed, so a bad script is reported as
        // file:line: message without a client being involved.
        steps = parse_scenario(*text);
    } catch (const scenario_error& error) {
        return report_failure(scenario_name + ":" + std::to_string(error.line_number) + ": " + error.what(),
                              usage_status);
    }
    client_session session(std::move(settings));
    return run_scenario(steps, session);
}

// Says that the program ran at all: under an emulator a program can be lost before its first
// line runs, which its caller cannot tell from a converter that failed on purpose.
bool record_start() {
    const auto file = path_from_environment("VEK_STANDIN_START_RECORD");
    if (!file) {
        return true;
    }
    std::ofstream out(*file, std::ios::binary | std::ios::trunc);
    out << "started\n";
    out.close();
    return !out.fail();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!record_start()) {
        return report_failure("cannot write start record", usage_status);
    }
    if (argc != 2 || std::string(argv[1]) != "-cli") {
        return report_failure("usage: VEK-Converter -cli", usage_status);
    }
    // File names are spelled in the locale's encoding, as the user's own programs spell them. A
    // locale that cannot be set leaves the C locale, for which UTF-8 stands in, as in the CLI.
    static_cast<void>(std::setlocale(LC_ALL, ""));
    session_settings settings;
    settings.request_record_file = path_from_environment("VEK_STANDIN_RECORD");
    settings.ending_record_file = path_from_environment("VEK_STANDIN_ENDING_RECORD");
    try {
        if (const auto scenario_file = path_from_environment("VEK_STANDIN_SCENARIO")) {
            return run_scenario_mode(*scenario_file, std::move(settings));
        }
        return run_default_mode(std::move(settings));
    } catch (const standin_failure& failure) {
        return report_failure(failure.what(), failure.exit_status);
    }
}
