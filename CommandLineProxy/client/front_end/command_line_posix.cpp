// The command line on POSIX: paths stay as bytes, arguments come in the locale's encoding.
#include "front_end/command_line.hpp"

#include "protocol/text_encoding.hpp"

namespace vek {

CommandLine read_command_line(int argc, char* argv[]) {
    CommandLine command_line;
    if (argc > 0 && argv[0] != nullptr) command_line.program_path = argv[0];
    for (int i = 1; i < argc; ++i) {
        auto argument = narrow_to_utf8(argv[i]);
        // Blanked or half-converted arguments would ask the converter for something the user never typed.
        if (!argument) {
            command_line.failure = "argument " + std::to_string(i) +
                                   " cannot be converted to UTF-8: the system cannot convert from the locale's "
                                   "encoding (" +
                                   narrow_encoding_name() + "); nothing was started or sent";
            return command_line;
        }
        command_line.arguments.push_back(std::move(*argument));
    }
    return command_line;
}

}  // namespace vek
