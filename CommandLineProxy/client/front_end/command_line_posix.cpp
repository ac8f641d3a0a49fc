// The command line on POSIX: paths stay as bytes, arguments come in the locale's encoding.
#include "front_end/command_line.hpp"

#include "protocol/text_encoding.hpp"

namespace vek {

CommandLine read_command_line(int argc, char* argv[]) {
    CommandLine command_line;
    if (argc > 0 && argv[0] != nullptr) command_line.program_path = argv[0];
    for (int i = 1; i < argc; ++i) command_line.arguments.push_back(ansi_to_utf8(argv[i]));
    return command_line;
}

}  // namespace vek
