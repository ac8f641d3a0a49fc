// One end-to-end case's private directory with copies of the CLI and the stand-in converter.
#pragma once

#include "file_lock.hpp"
#include "process_runner.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vek_e2e {

struct cli_run_options {
    std::optional<std::string> scenario;  // none: the stand-in does its default conversion
    stdout_mode standard_output = stdout_mode::captured;
    run_trigger trigger;
    bool found_via_path = false;  // started by bare name through PATH instead of by its path
    // Windows programs only: started by the Windows command interpreter, which then
    // prints "exit code N" with the whole 32-bit exit code on stdout. The arguments are
    // written into its command line as they are.
    bool through_windows_interpreter = false;
    bool parent_ignores_sigchld = false;                           // POSIX programs only
    std::vector<std::pair<std::string, std::string>> environment;  // added for this run only
    std::chrono::milliseconds deadline{60000};                     // see run_request
    std::optional<std::uint32_t> user;                             // see run_request
    std::filesystem::path private_tmp;                             // see run_request
    int output_pipe_capacity = 0;                                  // see run_request
    // A command that the CLI's command line is appended to: a shell script that runs "$0" "$@".
    std::vector<std::string> wrapper;
};

class sandbox {
public:
    sandbox();
    ~sandbox();
    sandbox(const sandbox&) = delete;
    sandbox& operator=(const sandbox&) = delete;

    const std::filesystem::path& directory() const { return directory_; }

    // Copies the CLI (and, unless told otherwise, the stand-in as the converter) into a
    // subdirectory of the case directory; returns the CLI's path there.
    std::filesystem::path install(const std::filesystem::path& subdirectory = {}, bool with_converter = true);

    // Whether the case directory can be handed over to `user` and used by a run as that user:
    // empty if so, else why not (the skip reason of a case that needs it).
    std::string cannot_hand_over_to(std::uint32_t user) const;

    // Gives the case directory and everything in it to `user`, so that a run as that user can use
    // it as the test does (the test, as root, still can). What the sandbox puts there afterwards
    // (files, programs, the fault library) is that user's too.
    void hand_over_to(std::uint32_t user);

    // The environment that loads the fault-injecting library (preload_faults.c) into the CLI, with
    // `variable` set to `value` to choose the fault. The library is copied into the case directory
    // first: a run as another user could not read the build tree where that lies in a private
    // directory. POSIX programs only.
    std::vector<std::pair<std::string, std::string>> preloading_faults(const std::string& variable,
                                                                       const std::string& value);

    void write_file(const std::string& name, const std::string& bytes) const;
    std::optional<std::string> read_file(const std::string& name) const;

    // The request bytes the stand-in received, if it wrote its record.
    std::optional<std::string> recorded_request() const { return read_file(record_name); }
    // Where a run made without run() has the stand-in write that record (VEK_STANDIN_RECORD).
    std::filesystem::path request_record_path() const { return directory_ / record_name; }
    // How the stand-in saw the client end the connection ("reset\n", ...), if it waited for that.
    // Written as the stand-in ends: wait for that first.
    std::optional<std::string> recorded_ending() const { return read_file(ending_record_name); }

    // Runs the CLI at `cli` (run from the case directory) with `arguments`.
    run_result run(const std::filesystem::path& cli, const std::vector<std::string>& arguments,
                   const cli_run_options& options = {});

    // Runs a request made by the case itself as run() runs its own: a run of a Windows program
    // that Wine loses (see sandbox.cpp) is run again.
    run_result run_case(run_request request);

    // Runs the stand-in installed in the case directory on its own, as the CLI starts it, with
    // `scenario` and `environment` added, for at most 30 s.
    run_result run_standin(const std::string& scenario,
                           const std::vector<std::pair<std::string, std::string>>& environment = {});

    // The common case: install in the case directory itself and run with a scenario.
    run_result run_scenario(const std::string& scenario, const std::vector<std::string>& arguments = {});

private:
    static constexpr const char* scenario_name = "scenario.txt";
    static constexpr const char* record_name = "request.bin";
    static constexpr const char* ending_record_name = "ending.txt";
    static constexpr const char* run_mark_name = "VEK_E2E_RUN";  // in the environment of a run's processes
    // Where cases share the machine's port 8086, separate runs take turns case by case. First in,
    // last out: held until every process of the case is gone.
    vek_test::file_lock port_lock_;
    // Gives `path` to the user the case directory was handed over to, if any.
    void give_to_owner(const std::filesystem::path& path) const;

    std::filesystem::path directory_;
    std::optional<std::filesystem::path> installed_cli_;
    std::set<std::filesystem::path> clis_beside_converter_;  // installed with the stand-in beside them
    std::optional<std::uint32_t> owner_;                     // see hand_over_to
};

}  // namespace vek_e2e
