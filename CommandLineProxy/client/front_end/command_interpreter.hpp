// Running the converter's command line through the platform's command interpreter.
#pragma once

#include <string>

namespace vek {

// Whether there is an interpreter to run a command line.
bool command_interpreter_available();

// The line that runs the converter named "VEK-Converter" in `program_dir`
// (found by name when `program_dir` is empty) with the one argument "-cli",
// quoted so that nothing in the directory's name can change what runs.
std::string converter_command_line(const std::string& program_dir);

// Runs `command_line` through the interpreter and waits for it. Returns its
// exit status; any failure to run it is non-zero.
int run_command_line(const std::string& command_line);

// Runs the converter's command line for `program_dir`, with whatever the line
// relies on set up first, and returns as run_command_line does.
int run_converter(const std::string& program_dir);

}  // namespace vek
