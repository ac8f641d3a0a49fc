// Decodes the backslash escapes scenario files use to spell awkward bytes.
#include "escapes.hpp"

namespace vek_standin {
namespace {

// Turns escaped text into raw bytes in one pass from left to right, copying what is not an escape.
// A value of -1 from hex_digit_value marks a bad digit, and decode_escapes uses it for a missing
// one too, so a single test covers both. Malformed escapes throw, and no partial result is
// returned.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string decode_escapes(std::string_view text) {
    std::string decoded;
    // An escape is always longer than the byte it gives, so the result never outgrows this.
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            decoded.push_back(text[i]);
            continue;
        }
        if (i + 1 == text.size()) {
            throw escape_error("lone backslash at end of text (write \\\\ for a backslash)");
        }
        const char kind = text[++i];
        switch (kind) {
            case '\\':
                decoded.push_back('\\');
                break;
            case 'n':
                decoded.push_back('\n');
                break;
            case 'r':
                decoded.push_back('\r');
                break;
            case 't':
                decoded.push_back('\t');
                break;
            case '0':
                // Takes no further digits: \012 gives a zero byte followed by "1" and "2".
                decoded.push_back('\0');
                break;
            case 's':
                decoded.push_back(' ');
                break;
            case 'x': {
                const int high = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    throw escape_error("\\x needs two hex digits");
                }
                // For \x4A this is 4 * 16 + 10 = 74, the letter J.
                decoded.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own step then moves past the last one.
                i += 2;
                break;
            }
            default:
                throw escape_error(std::string("unknown escape \\") + kind);
        }
    }
    return decoded;
}

}  // namespace vek_standin
