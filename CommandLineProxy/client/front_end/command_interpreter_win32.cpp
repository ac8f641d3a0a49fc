// The command interpreter on Windows: the C runtime's system, in its wide form
// so that a directory named outside the ANSI code page still runs.
#include <process.h>
#include <stdlib.h>

#include "front_end/command_interpreter.hpp"
#include "front_end/wide_text.hpp"

namespace vek {

bool command_interpreter_available() { return _wsystem(nullptr) != 0; }

std::string converter_command_line(const std::string& program_dir) {
    // The interpreter drops the first and the last quotation mark of a line
    // that starts with one; what is left quotes the converter's path as one
    // word, spaces and all.
    if (program_dir.empty()) return "\"VEK-Converter -cli\"";
    return "\"\"" + program_dir + "\\VEK-Converter\" -cli\"";
}

int run_command_line(const std::string& command_line) { return _wsystem(utf8_to_wide(command_line).c_str()); }

}  // namespace vek
