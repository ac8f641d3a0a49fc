// Parsing the kernel's TCP socket tables.
#include "exchange/socket_table.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "exchange/peer_owner.hpp"

namespace vek {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::tcp;

// TIME_WAIT rows are what is left of closed connections, shown with uid 0.
constexpr std::string_view time_wait_state = "06";
constexpr std::size_t uid_field = 7;

// The whole of `digits` as a number of type Number, or none (also when it does not fit).
template <class Number>
std::optional<Number> number_in(std::string_view digits, int base) {
    Number value{};
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// "0100007F:1F96": the address as the kernel holds it, each 32-bit word
// printed as a host-order number (so copying the number back into memory
// gives the address's bytes), then the port.
std::optional<tcp::endpoint> parse_end(std::string_view field) {
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view digits = field.substr(0, colon);
    const auto port = number_in<std::uint16_t>(field.substr(colon + 1), 16);
    if (!port || (digits.size() != 8 && digits.size() != 32)) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t word = 0; word * 8 < digits.size(); ++word) {
        const auto value = number_in<std::uint32_t>(digits.substr(word * 8, 8), 16);
        if (!value) return std::nullopt;
        std::memcpy(bytes.data() + word * 4, &*value, 4);
    }
    address parsed;
    if (digits.size() == 8) {
        parsed = boost::asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]});
    } else {
        parsed = boost::asio::ip::address_v6(bytes);
    }
    return tcp::endpoint(parsed, *port);
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        const auto end = std::min(line.find_first_of(" \t", start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

}  // namespace

std::optional<std::uint32_t> socket_owner_in_table(std::string_view table, const tcp::endpoint& local,
                                                   const tcp::endpoint& remote) {
    std::size_t at = 0;
    while (at < table.size()) {
        const auto end = std::min(table.find('\n', at), table.size());
        const auto fields = fields_of(table.substr(at, end - at));
        at = end + 1;
        if (fields.size() <= uid_field || fields[3] == time_wait_state) continue;
        const auto row_local = parse_end(fields[1]);
        const auto row_remote = parse_end(fields[2]);
        if (!row_local || !row_remote || !same_end(*row_local, local) || !same_end(*row_remote, remote)) continue;
        if (const auto uid = number_in<std::uint32_t>(fields[uid_field], 10)) return uid;
    }
    return std::nullopt;
}

}  // namespace vek
