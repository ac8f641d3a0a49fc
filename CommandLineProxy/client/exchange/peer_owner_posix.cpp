// The peer's owner on POSIX: the uid of the socket on the other side of the connection, asked of
// the kernel (Linux).
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "exchange/peer_owner.hpp"
#include "exchange/socket_table.hpp"

namespace vek {
namespace {

using boost::asio::ip::tcp;

// An address in the 16 bytes of inet_diag's socket id: as it is for IPv6, the first 4 for IPv4.
void copy_address(const boost::asio::ip::address& address, __be32 (&field)[4]) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(field, bytes.data(), bytes.size());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(field, bytes.data(), bytes.size());
    }
}

// Closes the netlink socket however the lookup ends.
struct Channel {
    int descriptor;
    ~Channel() {
        if (descriptor >= 0) close(descriptor);
    }
};

}  // namespace

std::optional<std::uint32_t> socket_owner_from_diag(const tcp::endpoint& local, const tcp::endpoint& remote) {
    const Channel channel{socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (channel.descriptor < 0) return std::nullopt;
    // The kernel answers at once; the limit only guards against a kernel that never does.
    const timeval limit{1, 0};
    setsockopt(channel.descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    // IPv4 ends also find a dual-stack socket that holds them as IPv4-mapped addresses.
    message.request.sdiag_family = local.address().is_v4() && remote.address().is_v4() ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(local.port());
    message.request.id.idiag_dport = htons(remote.port());
    copy_address(local.address(), message.request.id.idiag_src);
    copy_address(remote.address(), message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(channel.descriptor, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
        return std::nullopt;
    }

    alignas(nlmsghdr) std::array<char, 8192> reply{};
    const ssize_t received = recv(channel.descriptor, reply.data(), reply.size(), 0);
    const auto* answer = reinterpret_cast<const nlmsghdr*>(reply.data());
    // An error (no such socket, no diagnostics in this kernel) comes as NLMSG_ERROR.
    if (received < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) ||
        answer->nlmsg_type != SOCK_DIAG_BY_FAMILY || answer->nlmsg_len > static_cast<std::uint32_t>(received)) {
        return std::nullopt;
    }
    const auto* socket_found = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(answer));
    return socket_found->idiag_uid;
}

std::optional<std::uint32_t> socket_owner_from_tables(const tcp::endpoint& local, const tcp::endpoint& remote) {
    // A listener on [::] that takes IPv4 too shows its connections in the IPv6 table only.
    for (const char* table_path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table_file(table_path, std::ios::binary);
        if (!table_file) continue;
        const std::string table{std::istreambuf_iterator<char>(table_file), std::istreambuf_iterator<char>()};
        if (const auto uid = socket_owner_in_table(table, local, remote)) return uid;
    }
    return std::nullopt;
}

peer_owner owner_of_connection(const tcp::endpoint& converter_end, const tcp::endpoint& own_end) {
    // The uid shown is that of whoever made the listening socket: the accepting socket takes it
    // over. One exact lookup costs microseconds, while the tables list every socket of the machine;
    // they are read only where the kernel has no socket diagnostics.
    auto uid = socket_owner_from_diag(converter_end, own_end);
    if (!uid) uid = socket_owner_from_tables(converter_end, own_end);
    if (!uid) return peer_owner::unknown;
    return *uid == geteuid() ? peer_owner::this_user : peer_owner::another_user;
}

}  // namespace vek
