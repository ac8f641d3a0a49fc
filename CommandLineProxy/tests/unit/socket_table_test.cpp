// Finding the owner of the converter's side of a connection in the kernel's socket tables.
#include "exchange/socket_table.hpp"

#include <gtest/gtest.h>

namespace vek {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// The converter's side: 127.0.0.1:8086, connected from the CLI's port 41668 (0xA2C4).
const tcp::endpoint converter_end(make_address("127.0.0.1"), 8086);
const tcp::endpoint cli_end(make_address("127.0.0.1"), 41668);

const std::string header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string row(const std::string& local, const std::string& remote, const std::string& state, const std::string& uid) {
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 31337 1 0000000000000000 100 0 0 10 0\n";
}

TEST(SocketTable, FindsTheUidOfTheSocketOnTheConverterSide) {
    struct Case {
        const char* name;
        std::string table;
        std::optional<std::uint32_t> expected;
    };
    const std::string listener = row("0100007F:1F96", "00000000:0000", "0A", "1000");
    const std::string converter_side = row("0100007F:1F96", "0100007F:A2C4", "01", "1001");
    const std::string cli_side = row("0100007F:A2C4", "0100007F:1F96", "01", "0");
    const Case cases[] = {
        {"among the listener and the CLI's own side", header + listener + cli_side + converter_side, 1001},
        {"only the CLI's own side and the listener", header + cli_side + listener, std::nullopt},
        {"a connection from another port", header + row("0100007F:1F96", "0100007F:A2C5", "01", "7"), std::nullopt},
        {"a closed connection's remains are skipped",
         header + row("0100007F:1F96", "0100007F:A2C4", "06", "0") + converter_side, 1001},
        {"dual-stack listener: IPv4-mapped addresses",
         header + row("0000000000000000FFFF00000100007F:1F96", "0000000000000000FFFF00000100007F:A2C4", "01", "1002"),
         1002},
        {"IPv6 loopback is another address",
         header + row("00000000000000000000000001000000:1F96", "00000000000000000000000001000000:A2C4", "01", "5"),
         std::nullopt},
        {"malformed rows are passed over",
         header + "garbage\n" + row("0100007G:1F96", "0100007F:A2C4", "01", "3") +
             row("0100007F:1F96", "0100007F:A2C4", "01", "-1") + row("0100007F:1F96", "0100007F:A2C4", "01", "1a") +
             row("0100007F:1F96", "0100007F:A2C4", "01", "4294967296") +
             row("0100007F:1F96", "0100007F:A2C4:", "01", "4") + row("0100007F:1F96", "0100007F:1A2C4", "01", "6") +
             "   9: 0100007F:1F96 0100007F:A2C4 01\n" +
             // Cut off just before the uid.
             "   9: 0100007F:1F96 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000\n" +
             row("0100007F:1F96", "0100007F:A2C4", "01", "1003"),
         1003},
        {"no line end after the last row", header + converter_side.substr(0, converter_side.size() - 1), 1001},
        {"empty table", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(socket_owner_in_table(c.table, converter_end, cli_end), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vek
