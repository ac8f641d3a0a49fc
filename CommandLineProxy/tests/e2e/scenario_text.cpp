// Scenario escaping: everything that is not plain printable ASCII goes out as an escape.
#include "scenario_text.hpp"

#include <cstdio>

namespace vek_e2e {

std::string scenario_escape(const std::string& bytes) {
    std::string escaped;
    for (unsigned char c : bytes) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == ' ') {
            // Leading and trailing blanks would be ambiguous in a line; escaping every one is simplest.
            escaped += "\\s";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            escaped += hex;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

std::string raw_line(const std::string& bytes) { return "raw " + scenario_escape(bytes) + "\n"; }

}  // namespace vek_e2e
