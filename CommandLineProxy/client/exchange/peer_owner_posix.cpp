// The peer's owner on POSIX: the uid of the other side's socket, from the
// kernel's socket tables where the system has them (Linux).
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "exchange/peer_owner.hpp"
#include "exchange/socket_table.hpp"

namespace vek {

peer_owner owner_of_peer(const boost::asio::ip::tcp::socket& connection) {
    boost::system::error_code error;
    const auto own_end = connection.local_endpoint(error);
    if (error) return peer_owner::unknown;
    const auto other_end = connection.remote_endpoint(error);
    if (error) return peer_owner::unknown;
    // The uid shown is that of whoever made the listening socket: the
    // accepting socket takes it over. A listener on [::] that takes IPv4 too
    // shows its connections in the IPv6 table only.
    for (const char* table_path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table_file(table_path, std::ios::binary);
        if (!table_file) continue;
        const std::string table{std::istreambuf_iterator<char>(table_file), std::istreambuf_iterator<char>()};
        if (const auto uid = socket_owner_in_table(table, other_end, own_end)) {
            return *uid == geteuid() ? peer_owner::this_user : peer_owner::another_user;
        }
    }
    return peer_owner::unknown;
}

}  // namespace vek
