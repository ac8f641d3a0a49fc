// The command line on Windows, taken as UTF-16: the narrow argv would already
// have turned every character outside the ANSI code page into a replacement.
#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "front_end/command_line.hpp"
#include "protocol/text_encoding.hpp"
#include "protocol/wide_text.hpp"

namespace vek {

CommandLine read_command_line(int /*argc*/, char* /*argv*/[]) {
    CommandLine command_line;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        // No request rather than one without the arguments the user gave.
        command_line.failure = "cannot read the command line: " +
                               ansi_to_utf8(std::system_category().message(static_cast<int>(GetLastError()))) +
                               "; nothing was started or sent";
        return command_line;
    }
    if (count > 0) command_line.program_path = wide_to_utf8(arguments[0]);
    for (int i = 1; i < count; ++i) {
        // A lone surrogate would arrive as a replacement character, which can name another file.
        std::optional<std::string> argument = wide_to_utf8_exactly(arguments[i]);
        if (!argument) {
            command_line.failure = "argument " + std::to_string(i) +
                                   " is not UTF-16 text (it holds a lone surrogate), so it cannot be sent as typed; "
                                   "nothing was started or sent";
            break;
        }
        command_line.arguments.push_back(std::move(*argument));
    }
    LocalFree(arguments);
    return command_line;
}

}  // namespace vek
