// Builds the reply frames the converter sends back to the CLI.
#pragma once

#include <string>
#include <string_view>

namespace vek_standin {

// Any body between the start and the end marker, as sent.
std::string frame(std::string_view body);
std::string status_frame(std::string_view text);
std::string warning_frame(std::string_view text);
std::string error_frame(std::string_view code, std::string_view text);
std::string complete_frame();

}  // namespace vek_standin
