// Parsing the kernel's TCP socket tables.
#include "port_sharing/socket_table.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

namespace vek {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::tcp;

// The kernel's TCP states (its tcp_states.h), as its answers and its tables give them.
enum : unsigned {
    tcp_established = 1,
    tcp_syn_sent = 2,
    tcp_syn_recv = 3,
    tcp_listen = 10,
    tcp_close_wait = 8,
    tcp_new_syn_recv = 12,
};
constexpr std::size_t state_field = 3;
constexpr std::size_t uid_field = 7;
constexpr std::size_t inode_field = 9;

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

std::optional<ListedSocket> parse_row(const std::vector<std::string_view>& fields) {
    if (fields.size() <= inode_field) return std::nullopt;
    const auto local = parse_end(fields[1]);
    const auto remote = parse_end(fields[2]);
    const auto uid = number_in<std::uint32_t>(fields[uid_field], 10);
    const auto inode = number_in<std::uint64_t>(fields[inode_field], 10);
    const auto state = number_in<unsigned>(fields[state_field], 16);
    if (!local || !remote || !uid || !inode || !state) return std::nullopt;
    ListedSocket row;
    row.local = *local;
    row.remote = *remote;
    row.state = socket_state_of(*state);
    row.peer_closed = peer_closed_in(*state);
    // A row without an inode is no open socket's: a connection still waiting
    // to be accepted, or what is left of a closed one. Whatever uid it shows
    // (0, or its listener's) is not the owner of a program.
    if (*inode != 0) row.holder = *uid;
    return row;
}

}  // namespace

SocketState socket_state_of(unsigned kernel_state) {
    switch (kernel_state) {
        case tcp_listen:
            return SocketState::listening;
        case tcp_syn_sent:
            return SocketState::opening;
        // Open, or on its way to being accepted; the peer's end may have closed.
        case tcp_established:
        case tcp_syn_recv:
        case tcp_new_syn_recv:
        case tcp_close_wait:
            return SocketState::live;
        default:
            // Closed on this side: FIN_WAIT1, FIN_WAIT2, TIME_WAIT, CLOSE, LAST_ACK, CLOSING.
            return SocketState::closing;
    }
}

bool peer_closed_in(unsigned kernel_state) { return kernel_state == tcp_close_wait; }

std::vector<ListedSocket> sockets_in_table(std::string_view table, std::uint16_t port) {
    return sockets_in_table(table, [port](std::uint16_t local_port) { return local_port == port; });
}

std::vector<ListedSocket> sockets_in_table(std::string_view table,
                                           const std::function<bool(std::uint16_t local_port)>& wanted) {
    std::vector<ListedSocket> sockets;
    std::size_t at = 0;
    while (at < table.size()) {
        const auto end = std::min(table.find('\n', at), table.size());
        const auto row = parse_row(fields_of(table.substr(at, end - at)));
        at = end + 1;
        if (row && wanted(row->local.port())) sockets.push_back(*row);
    }
    return sockets;
}

}  // namespace vek
