// The command interpreter on Windows: the C runtime's system, in its wide form
// so that a directory named outside the ANSI code page still runs.
#include <process.h>
#include <stdlib.h>

#include "front_end/command_interpreter.hpp"
#include "protocol/wide_text.hpp"

namespace vek {
namespace {

// The interpreter expands %NAME% anywhere in a line, inside quotation marks
// too, and has no escape for it there. A directory that holds a % therefore
// reaches the line through a variable of its own, whose value is not expanded
// again.
constexpr char directory_variable[] = "VEK_CONVERTER_DIRECTORY";

bool needs_directory_variable(const std::string& program_dir) { return program_dir.find('%') != std::string::npos; }

}  // namespace

bool command_interpreter_available() { return _wsystem(nullptr) != 0; }

std::string converter_command_line(const std::string& program_dir) {
    // The interpreter drops the first and the last quotation mark of a line
    // that starts with one; what is left quotes the converter's path as one
    // word, spaces and all. No directory name can hold a quotation mark.
    if (program_dir.empty()) return "\"VEK-Converter -cli\"";
    const std::string directory =
        needs_directory_variable(program_dir) ? "%" + std::string(directory_variable) + "%" : program_dir;
    return "\"\"" + directory + "\\VEK-Converter\" -cli\"";
}

int run_command_line(const std::string& command_line) { return _wsystem(utf8_to_wide(command_line).c_str()); }

int run_converter(const std::string& program_dir) {
    if (needs_directory_variable(program_dir)) {
        if (_wputenv_s(utf8_to_wide(directory_variable).c_str(), utf8_to_wide(program_dir).c_str()) != 0) return -1;
    }
    return run_command_line(converter_command_line(program_dir));
}

}  // namespace vek
