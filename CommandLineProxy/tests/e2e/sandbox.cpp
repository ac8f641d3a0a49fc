// Case directories: fresh per case, programs copied in, every process and file gone afterwards.
#include "sandbox.hpp"

#include "isolation.hpp"
#include "test_configuration.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vek_e2e {
namespace fs = std::filesystem;

namespace {

// Copies keep the exec bits; the extension is kept so the same code serves ".exe" builds.
// Returns the copy.
fs::path copy_program(const fs::path& from, const fs::path& to_directory, const std::string& stem) {
    if (from.empty() || !fs::exists(from))
        throw std::runtime_error("program to test not found: '" + from.string() + "' (set VEK_CLI / VEK_STANDIN)");
    fs::path target = to_directory / (stem + from.extension().string());
    fs::copy_file(from, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::status(from).permissions(), fs::perm_options::replace);
    return target;
}

// Wine's own failures, which say nothing of the program it runs: why the run was lost, or empty
// where what the run shows is the program's. Never a run the test acted on: a rerun could not
// repeat what the test did then.
std::string lost_by_the_emulator(const run_result& result, bool converter_never_ran) {
    if (!windows_target() || result.triggered || result.timed_out) return {};
    // Wine's server kills a process whose Unix side is still there half a second after its last
    // Windows thread has ended, as happens on a busy machine: the program had ended by then, but
    // its exit code is lost.
    if (result.ending_signal == SIGKILL) return "Wine's server killed it after it had ended";
    // 0xC0000142, a DLL that failed to start, in the low byte a POSIX parent sees: the program
    // never ran. Every end of the CLI's own writes a line first.
    if (result.exit_status == 0x42 && result.out.bytes().empty() && result.err.bytes().empty())
        return "a DLL of Wine's failed to start";
    // The same can befall the converter's interpreter or the stand-in itself, and on a busy machine
    // Wine's interpreter now and then does not find the stand-in that lies beside the CLI: the CLI
    // then ends as for a converter that could not be started, with status 1 and none of its own
    // lines but the warnings written before, and the stand-in never said that it ran.
    const auto lost_start_line = [](const timed_line& line) {
        const std::string& text = line.text;
        return text.rfind("Warning: ", 0) == 0 ||
               (text.rfind("Can't recognize '", 0) == 0 &&
                text.find("' as an internal or external command, or batch script.") != std::string::npos);
    };
    const auto& lines = result.err.lines();
    if (converter_never_ran && result.exit_status == 1 && result.out.bytes().empty() &&
        std::all_of(lines.begin(), lines.end(), lost_start_line))
        return "its converter was lost before it ran";
    return {};
}

// Tells this run's processes apart from every other run's, so that a lost run's leftovers can be
// ended without touching the others.
std::string new_run_mark() {
    static std::atomic<unsigned> runs{0};
    return std::to_string(getpid()) + "." + std::to_string(++runs);
}

}  // namespace

// Only a run on the machine's own network shares port 8086 with others.
sandbox::sandbox()
    : port_lock_(port_is_private() ? fs::path() : port_lock_file()), directory_(make_temporary_directory("vek-e2e-")) {}

sandbox::~sandbox() {
    // The next case (in a shared network) needs port 8086, and none may leave a process behind.
    end_all_descendants(std::chrono::milliseconds(6000));
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
}

fs::path sandbox::install(const fs::path& subdirectory, bool with_converter) {
    fs::path target = directory_;
    for (const auto& part : subdirectory) {
        target /= part;
        fs::create_directories(target);
        give_to_owner(target);
    }
    const fs::path cli = copy_program(cli_program(), target, "VEK-Converter-CLI");
    give_to_owner(cli);
    if (with_converter) {
        give_to_owner(copy_program(converter_program(), target, "VEK-Converter"));
        clis_beside_converter_.insert(cli);
    }
    return cli;
}

std::string sandbox::cannot_hand_over_to(std::uint32_t user) const {
    std::string why = cannot_run_as(user);
    if (!why.empty()) return why;
    // The case directory lies in TMPDIR, or /tmp, which that user's runs must pass through.
    why = cannot_pass_through_as(user, directory_.parent_path());
    return why.empty() ? why : why + " (choose a TMPDIR that every user can pass through)";
}

void sandbox::hand_over_to(std::uint32_t user) {
    owner_ = user;
    give_to_owner(directory_);
    for (const auto& entry : fs::recursive_directory_iterator(directory_)) give_to_owner(entry.path());
}

void sandbox::give_to_owner(const fs::path& path) const {
    if (!owner_) return;
    if (lchown(path.c_str(), static_cast<uid_t>(*owner_), static_cast<gid_t>(*owner_)) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " over to uid " + std::to_string(*owner_));
}

std::vector<std::pair<std::string, std::string>> sandbox::preloading_faults(const std::string& variable,
                                                                            const std::string& value) {
    const fs::path library = directory_ / preload_faults_library().filename();
    fs::copy_file(preload_faults_library(), library, fs::copy_options::overwrite_existing);
    give_to_owner(library);
    // Sanitizer runtimes insist on being loaded first; a preloaded library is loaded earlier.
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    const std::string options = asan_options != nullptr ? std::string(asan_options) + ":" : "";
    return {
        {"LD_PRELOAD", library.string()}, {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}, {variable, value}};
}

void sandbox::write_file(const std::string& name, const std::string& bytes) const {
    {
        std::ofstream file(directory_ / name, std::ios::binary | std::ios::trunc);
        file << bytes;
        if (!file) throw std::runtime_error("cannot write " + (directory_ / name).string());
    }
    give_to_owner(directory_ / name);
}

std::optional<std::string> sandbox::read_file(const std::string& name) const {
    std::ifstream file(directory_ / name, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

run_result sandbox::run(const fs::path& cli, const std::vector<std::string>& arguments,
                        const cli_run_options& options) {
    run_request request;
    request.command = run_prefix();
    if (options.through_windows_interpreter) {
        // Wine shows the Unix file system as drive Z:. The exit code is read with
        // delayed expansion, after the program has run. Wine hands the interpreter this line
        // quoted, with every quote inside it escaped, and the interpreter keeps those escapes:
        // arguments go bare, for the interpreter to expand and split at blanks.
        std::string line = "Z:" + cli.string();
        for (const auto& argument : arguments) line += " " + argument;
        for (char& c : line)
            if (c == '/') c = '\\';
        request.command.insert(request.command.end(), {"cmd", "/v:on", "/c", line + " & echo exit code !ERRORLEVEL!"});
    } else {
        request.command.push_back(options.found_via_path ? cli.filename().string() : cli.string());
        request.command.insert(request.command.end(), arguments.begin(), arguments.end());
    }
    request.command.insert(request.command.begin(), options.wrapper.begin(), options.wrapper.end());
    request.working_directory = directory_;
    request.standard_output = options.standard_output;
    request.output_pipe_capacity = options.output_pipe_capacity;
    request.trigger = options.trigger;
    request.deadline = options.deadline;
    request.sigchld_ignored = options.parent_ignores_sigchld;
    request.user = options.user;
    request.private_tmp = options.private_tmp;
    request.environment_removals = {"VEK_STANDIN_SCENARIO", "VEK_STANDIN_RECORD", "VEK_STANDIN_ENDING_RECORD",
                                    "VEK_STANDIN_START_RECORD"};
    // The POSIX CLI sees the C locale (UTF-8 stands in for it); Wine needs a UTF-8 locale
    // to hand the arguments' bytes to a Windows program as the characters they spell.
    request.environment_overrides = {{"VEK_STANDIN_RECORD", (directory_ / record_name).string()},
                                     {"VEK_STANDIN_ENDING_RECORD", (directory_ / ending_record_name).string()},
                                     {"LC_ALL", windows_target() ? "C.UTF-8" : "C"}};
    if (options.scenario) {
        write_file(scenario_name, *options.scenario);
        request.environment_overrides.push_back({"VEK_STANDIN_SCENARIO", (directory_ / scenario_name).string()});
    }
    request.environment_overrides.insert(request.environment_overrides.end(), options.environment.begin(),
                                         options.environment.end());
    if (options.found_via_path) {
        const char* path = std::getenv("PATH");
        request.environment_overrides.push_back(
            {"PATH", search_path_starting_with(cli.parent_path(), path != nullptr ? path : "")});
    }
    return run_case(std::move(request));
}

run_result sandbox::run_case(run_request request) {
    const std::string run_mark = new_run_mark();
    request.environment_overrides.push_back({run_mark_name, run_mark});
    // Whether the stand-in beside the CLI ran is known only where it says so.
    const fs::path start_record = directory_ / ("started-" + run_mark);
    const bool converter_beside =
        std::any_of(request.command.begin(), request.command.end(),
                    [&](const std::string& word) { return clis_beside_converter_.count(fs::path(word)) > 0; });
    if (windows_target()) request.environment_overrides.push_back({"VEK_STANDIN_START_RECORD", start_record.string()});
    for (int attempt = 1;; ++attempt) {
        run_result result = run_process(request);
        std::error_code ignored;
        const bool converter_never_ran = converter_beside && !fs::exists(start_record, ignored);
        const std::string lost = lost_by_the_emulator(result, converter_never_ran);
        if (lost.empty() || attempt == 3) return result;
        std::fprintf(stderr, "[ EMULATOR ] run %s lost (%s; %s): running it again\n", run_mark.c_str(), lost.c_str(),
                     result.describe_ending().c_str());
        end_descendants_with_environment(std::string(run_mark_name) + "=" + run_mark);
        fs::remove(start_record, ignored);
        fs::remove(directory_ / record_name, ignored);
        fs::remove(directory_ / ending_record_name, ignored);
    }
}

run_result sandbox::run_standin(const std::string& scenario,
                                const std::vector<std::pair<std::string, std::string>>& environment) {
    write_file(scenario_name, scenario);
    run_request request;
    request.command = run_prefix();
    request.command.insert(request.command.end(), {(directory_ / "VEK-Converter").string(), "-cli"});
    request.working_directory = directory_;
    request.environment_overrides = {{"VEK_STANDIN_SCENARIO", (directory_ / scenario_name).string()}};
    request.environment_overrides.insert(request.environment_overrides.end(), environment.begin(), environment.end());
    request.deadline = std::chrono::milliseconds(30000);
    return run_case(std::move(request));
}

run_result sandbox::run_scenario(const std::string& scenario, const std::vector<std::string>& arguments) {
    if (!installed_cli_) installed_cli_ = install();
    cli_run_options options;
    options.scenario = scenario;
    return run(*installed_cli_, arguments, options);
}

}  // namespace vek_e2e
