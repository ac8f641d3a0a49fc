// This program's own command line, as the platform hands it over.
#pragma once

#include <string>
#include <vector>

namespace vek {

struct CommandLine {
    // argv[0], in the form the platform's path and launcher functions take.
    std::string program_path;
    // The arguments to forward, in UTF-8, as the request carries them.
    std::vector<std::string> arguments;
    // Why the arguments cannot be forwarded as they were typed (UTF-8); empty
    // when they can.
    std::string failure;
};

CommandLine read_command_line(int argc, char* argv[]);

}  // namespace vek
