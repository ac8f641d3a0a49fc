// The command line on POSIX: paths stay as bytes, arguments come in the locale's encoding.
#include "front_end/command_line.hpp"

#include "protocol/text_encoding.hpp"

namespace vek {

CommandLine read_command_line(int argc, char* argv[]) {
    CommandLine command_line;
    if (argc > 0 && argv[0] != nullptr) command_line.program_path = argv[0];
    for (int i = 1; i < argc; ++i) {
        ExactUtf8 argument = narrow_to_utf8_exactly(argv[i]);
        // Blanked, half-converted or replaced arguments would ask the converter for something the
        // user never typed: a replacement character can name another file that exists.
        const std::string which = "argument " + std::to_string(i);
        switch (argument.failure) {
            case ExactUtf8::Failure::none:
                command_line.arguments.push_back(std::move(argument.utf8));
                continue;
            case ExactUtf8::Failure::not_text:
                command_line.failure = which + " is not text in the locale's encoding (" + narrow_encoding_name() +
                                       "), so it cannot be sent as typed; nothing was started or sent";
                break;
            case ExactUtf8::Failure::no_conversion:
                command_line.failure = which +
                                       " cannot be converted to UTF-8: the system cannot convert from the locale's "
                                       "encoding (" +
                                       narrow_encoding_name() + "); nothing was started or sent";
                break;
        }
        return command_line;
    }
    return command_line;
}

}  // namespace vek
