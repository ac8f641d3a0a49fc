// Reading the sockets on the converter's port out of the kernel's socket tables.
#include "port_sharing/socket_table.hpp"

#include <gtest/gtest.h>

namespace vek {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// Writes socket tables as text in the layout of /proc/net/tcp and checks what sockets_in_table
// makes of them for one port. Each table is the header plus lines from row(), paired with the
// sockets expected, in table order. A row counts by its local port, so the CLI's own end, which
// has the port only as its remote, is left out.
const std::string header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string row(const std::string& local, const std::string& remote, const std::string& state, const std::string& uid,
                const std::string& inode = "31337") {
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 " + inode + " 1 0000000000000000 100 0 0 10 0\n";
}

constexpr auto listening = SocketState::listening;
constexpr auto live = SocketState::live;
constexpr auto closing = SocketState::closing;

struct Expected {
    tcp::endpoint local;
    tcp::endpoint remote;
    SocketState state;
    std::optional<SocketHolder> holder;
};

TEST(SocketTable, ListsTheSocketsOnThePortWithTheirOwners) {
    struct Case {
        const char* name;
        std::string table;
        std::vector<Expected> expected;
    };
    const tcp::endpoint converter_end(make_address("127.0.0.1"), 8086);
    const tcp::endpoint cli_end(make_address("127.0.0.1"), 41668);  // 0xA2C4
    const tcp::endpoint nowhere(make_address("0.0.0.0"), 0);
    const tcp::endpoint mapped_converter_end(make_address("::ffff:127.0.0.1"), 8086);
    const tcp::endpoint mapped_cli_end(make_address("::ffff:127.0.0.1"), 41668);
    const Case cases[] = {
        {"listener, converter's side, CLI's side",
         header + row("0100007F:1F96", "00000000:0000", "0A", "1000") +
             row("0100007F:1F96", "0100007F:A2C4", "01", "1001") + row("0100007F:A2C4", "0100007F:1F96", "01", "0"),
         {{converter_end, nowhere, listening, 1000}, {converter_end, cli_end, live, 1001}}},
        // No inode: a connection waiting to be accepted shows its listener's uid, what is left of a
        // closed one uid 0; neither is an owner.
        // Each byte of the address where it belongs: 192.168.1.2, held as the host-order word 0x0201A8C0.
        {"a listener on another address",
         header + row("0201A8C0:1F96", "00000000:0000", "0A", "1004"),
         {{tcp::endpoint(make_address("192.168.1.2"), 8086), nowhere, listening, 1004}}},
        {"rows without an inode have no owner",
         header + row("0100007F:1F96", "0100007F:A2C4", "03", "1000", "0") +
             row("0100007F:1F96", "0100007F:A2C4", "06", "0", "0"),
         {{converter_end, cli_end, live, std::nullopt}, {converter_end, cli_end, closing, std::nullopt}}},
        // Closed on this side (FIN_WAIT1, FIN_WAIT2, CLOSE, LAST_ACK, CLOSING) or not (SYN_SENT,
        // CLOSE_WAIT, a request waiting for its first bytes).
        {"what each state says",
         header + row("0100007F:1F96", "0100007F:A2C4", "04", "0", "0") +
             row("0100007F:1F96", "0100007F:A2C4", "05", "0", "0") +
             row("0100007F:1F96", "0100007F:A2C4", "07", "0", "0") +
             row("0100007F:1F96", "0100007F:A2C4", "09", "0", "0") +
             row("0100007F:1F96", "0100007F:A2C4", "0B", "0", "0") + row("0100007F:1F96", "0100007F:A2C4", "02", "5") +
             row("0100007F:1F96", "0100007F:A2C4", "08", "5") + row("0100007F:1F96", "0100007F:A2C4", "0C", "0", "0"),
         {{converter_end, cli_end, closing, std::nullopt},
          {converter_end, cli_end, closing, std::nullopt},
          {converter_end, cli_end, closing, std::nullopt},
          {converter_end, cli_end, closing, std::nullopt},
          {converter_end, cli_end, closing, std::nullopt},
          {converter_end, cli_end, SocketState::opening, 5},
          {converter_end, cli_end, live, 5},
          {converter_end, cli_end, live, std::nullopt}}},
        {"IPv6 table: a dual-stack listener and its IPv4-mapped connection",
         header + row("00000000000000000000000000000000:1F96", "00000000000000000000000000000000:0000", "0A", "7") +
             row("0000000000000000FFFF00000100007F:1F96", "0000000000000000FFFF00000100007F:A2C4", "01", "1002"),
         {{tcp::endpoint(make_address("::"), 8086), tcp::endpoint(make_address("::"), 0), listening, 7},
          {mapped_converter_end, mapped_cli_end, live, 1002}}},
        {"malformed rows are passed over",
         header + "garbage\n" + row("0100007G:1F96", "0100007F:A2C4", "01", "3") +
             row("0100007F:1F96", "0100007F:A2C4", "01", "-1") + row("0100007F:1F96", "0100007F:A2C4", "01", "1a") +
             row("0100007F:1F96", "0100007F:A2C4", "01", "4294967296") +
             row("0100007F:1F96", "0100007F:A2C4", "01", "5", "x") + row("0100007F:1F96", "0100007F:A2C4:", "01", "4") +
             row("0100007F:1F96", "0100007F:1A2C4", "01", "6") + row("0100007F:1F96", "0100007F:A2C4", "0Z", "6") +
             "   9: 0100007F:1F96 0100007F:A2C4 01\n" +
             // Cut off just before the inode.
             "   9: 0100007F:1F96 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000 8 0\n" +
             row("0100007F:1F96", "0100007F:A2C4", "01", "1003"),
         {{converter_end, cli_end, live, 1003}}},
        {"no line end after the last row",
         header + row("0100007F:1F96", "0100007F:A2C4", "01", "1001")
                      .substr(0, row("0100007F:1F96", "0100007F:A2C4", "01", "1001").size() - 1),
         {{converter_end, cli_end, live, 1001}}},
        {"empty table", "", {}},
    };
    for (const auto& c : cases) {
        const auto found = sockets_in_table(c.table, 8086);
        ASSERT_EQ(found.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].local, c.expected[i].local) << c.name << " #" << i;
            EXPECT_EQ(found[i].remote, c.expected[i].remote) << c.name << " #" << i;
            EXPECT_EQ(found[i].state, c.expected[i].state) << c.name << " #" << i;
            EXPECT_EQ(found[i].holder, c.expected[i].holder) << c.name << " #" << i;
            // The tables show neither a device nor whether a listener takes IPv6 only.
            EXPECT_EQ(found[i].bound_elsewhere, std::nullopt) << c.name;
            EXPECT_EQ(found[i].ipv6_only, std::nullopt) << c.name;
        }
    }
}

}  // namespace
}  // namespace vek
