// Where the programs under test are and how to start them, from the environment or build defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vek_e2e {

std::filesystem::path cli_program();        // VEK_CLI
std::filesystem::path converter_program();  // VEK_STANDIN
std::vector<std::string> run_prefix();      // VEK_RUN_PREFIX, split on blanks (e.g. an emulator)
// VEK_TURN_SQUATTER, or none: a Windows program that takes the port's turn name first, with a
// mutex no one else may use (turn_squatter_win32.cpp).
std::filesystem::path turn_squatter_program();
// VEK_PORT_LOCK, or one in the temporary directory: the lock file that runs without a private
// network take turns on, case by case, with every other such run on the machine.
std::filesystem::path port_lock_file();

// The most a check allows the CLI to react to an event (Ctrl-C, its converter ending): a
// correct CLI takes milliseconds; the rest is room for a loaded machine and for Wine.
std::chrono::milliseconds reaction_limit();

// Whether the programs under test are Windows programs (run through an emulator such as Wine).
bool windows_target();

// Whether this build is instrumented by a sanitizer, as the programs it tests are then: they start
// and end many times slower.
bool sanitized_build();

// The fault-injecting library (preload_faults.c) of this build, for POSIX programs: runs load a
// copy of it (sandbox::preloading_faults).
std::filesystem::path preload_faults_library();

// What the programs write for `text` written through a console stream: Windows
// programs write every line end as CR LF, a lone LF inside a text too, while a
// CR LF inside a text stays one CR LF.
std::string console_text(const std::string& text);

// The status a parent on this machine sees when the CLI ends with `exit_code`: the
// low byte, or 1 where a non-zero code's low byte is 0. On POSIX that is the CLI's
// own fold; a Windows program keeps all 32 bits, which Wine folds the same way for
// its POSIX parent (a Windows parent sees them all: see the error-code tests).
int status_seen_by_parent(std::int32_t exit_code);

}  // namespace vek_e2e
