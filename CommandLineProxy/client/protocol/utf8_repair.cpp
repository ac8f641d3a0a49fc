// UTF-8 validation by the table of well-formed byte sequences.
#include "protocol/utf8_repair.hpp"

#include <cstdint>
#include <cstring>

namespace vek {
namespace {

// Splits text into well-formed stretches and malformed parts, and rebuilds it with U+FFFD where a
// part is malformed. well_formed_utf8_length alternates between skipping ASCII and decoding one
// longer sequence until a sequence fails or the text ends. repair_utf8 copies that prefix, then
// decodes the failing sequence once more to learn how many bytes to drop. No state is kept between
// calls.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The bytes from `from` on that are ASCII, eight at a time while it lasts:
// status texts are mostly ASCII, and a byte at a time would cost more than
// receiving them.
std::size_t ascii_run_end(std::string_view text, std::size_t from) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    // `from` never passes text.size(), so the unsigned subtraction cannot wrap. Twenty ASCII bytes
    // take one round here and leave four to the byte loop.
    while (text.size() - from >= 16) {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        // memcpy, because the text may start at any address and a direct 64-bit read could be
        // misaligned.
        std::memcpy(&first, text.data() + from, sizeof first);
        std::memcpy(&second, text.data() + from + 8, sizeof second);
        // This tells only that one of the 16 bytes is not ASCII; the byte loop below finds which.
        if (((first | second) & high_bits) != 0) break;
        from += 16;
    }
    while (from < text.size() && static_cast<unsigned char>(text[from]) < 0x80) ++from;
    return from;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t& malformed_length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so `text` must not be empty; both callers make sure of that.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;

    std::size_t continuation_bytes = 0;
    // The second byte's range rules out overlong forms, surrogates and code
    // points beyond U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_bytes = 1;
    } else if (lead == 0xE0) {
        continuation_bytes = 2;
        low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        continuation_bytes = 2;
    } else if (lead == 0xED) {
        continuation_bytes = 2;
        high = 0x9F;
    } else if (lead == 0xF0) {
        continuation_bytes = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuation_bytes = 3;
    } else if (lead == 0xF4) {
        continuation_bytes = 3;
        high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5 and above cannot start a sequence, so it is
        // malformed on its own.
        malformed_length = 1;
        return 0;
    }
    for (std::size_t i = 1; i <= continuation_bytes; ++i) {
        if (i >= text.size() || byte(i) < low || byte(i) > high) {
            // The byte that fails is not counted, as it may start a sequence itself: E2 82 41
            // gives 2 here, and the 41 survives as "A".
            malformed_length = i;
            return 0;
        }
        // The narrowed range holds for the second byte alone; later ones may be anything from 80
        // to BF.
        low = 0x80;
        high = 0xBF;
    }
    return continuation_bytes + 1;
}

std::size_t well_formed_utf8_length(std::string_view text) {
    std::size_t position = 0;
    for (;;) {
        position = ascii_run_end(text, position);
        if (position == text.size()) return position;
        std::size_t malformed_length = 0;
        const std::size_t length = utf8_sequence_length(text.substr(position), malformed_length);
        if (length == 0) return position;
        position += length;
    }
}

std::string repair_utf8(std::string_view text) {
    std::string repaired;
    repaired.reserve(text.size());
    while (!text.empty()) {
        const std::size_t well_formed = well_formed_utf8_length(text);
        repaired.append(text.substr(0, well_formed));
        text.remove_prefix(well_formed);
        if (text.empty()) break;

        std::size_t malformed_length = 0;
        // The text is not empty and its front is known to be malformed, so this sets at least 1
        // and the loop always advances.
        utf8_sequence_length(text, malformed_length);
        repaired.append(replacement_character);
        text.remove_prefix(malformed_length);
    }
    return repaired;
}

}  // namespace vek
