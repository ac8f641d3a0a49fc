// Decodes the single request the CLI sends into its argument list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek_standin {

// A request lacking the leading marker is taken as bare argument text, so a
// sloppy client still gets a meaningful answer instead of silence.
std::vector<std::string> decode_request(std::string_view raw_request);

}  // namespace vek_standin
