// The system's sockets on Linux: asked of the kernel's socket diagnostics (sock_diag over netlink, as
// `ss` asks), or read from its tables in /proc/net where those cannot be asked.
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "port_sharing/own_end_linux.hpp"
#include "port_sharing/port_view_linux.hpp"
#include "port_sharing/sock_diag_linux.hpp"
#include "port_sharing/socket_table.hpp"

namespace vek {
namespace {

using boost::asio::ip::tcp;

// The loopback device's index, the same in every network namespace.
constexpr std::uint32_t loopback_device = 1;

// Closes a descriptor however the lookup ends.
struct Descriptor {
    int number;
    ~Descriptor() {
        if (number >= 0) close(number);
    }
};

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

tcp::endpoint end_of(std::uint8_t family, const __be32 (&field)[4], __be16 port) {
    if (family == AF_INET) {
        boost::asio::ip::address_v4::bytes_type bytes{};
        std::memcpy(bytes.data(), field, bytes.size());
        return {boost::asio::ip::address_v4(bytes), ntohs(port)};
    }
    boost::asio::ip::address_v6::bytes_type bytes{};
    std::memcpy(bytes.data(), field, bytes.size());
    return {boost::asio::ip::address_v6(bytes), ntohs(port)};
}

ListedSocket socket_of(const inet_diag_msg& found, std::size_t size) {
    ListedSocket listed;
    listed.local = end_of(found.idiag_family, found.id.idiag_src, found.id.idiag_sport);
    listed.remote = end_of(found.idiag_family, found.id.idiag_dst, found.id.idiag_dport);
    listed.state = socket_state_of(found.idiag_state);
    listed.peer_closed = peer_closed_in(found.idiag_state);
    // No inode: a connection waiting to be accepted (under TCP_DEFER_ACCEPT
    // still a request, listed as uid 0) or what is left of a closed one.
    if (found.idiag_inode != 0) listed.holder = found.idiag_uid;
    listed.bound_elsewhere = found.id.idiag_if != 0 && found.id.idiag_if != loopback_device;
    // The kernel adds whether an IPv6 listener takes IPv6 only.
    auto left = static_cast<int>(size - NLMSG_ALIGN(sizeof found));
    for (const auto* attribute =
             reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(&found) + NLMSG_ALIGN(sizeof found));
         RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1) {
            listed.ipv6_only = *static_cast<const std::uint8_t*>(RTA_DATA(attribute)) != 0;
        }
    }
    return listed;
}

// The sockets the kernel's socket diagnostics answer `request` with: none where they cannot be asked,
// and none also where an exact lookup finds no such socket (`answer` says which).
std::optional<std::vector<ListedSocket>> ask_the_kernel(const inet_diag_req_v2& request, bool dump,
                                                        DiagnosticsAnswer& answer) {
    std::vector<ListedSocket> found;
    answer = ask_socket_diagnostics(&request, sizeof request, dump, [&](const nlmsghdr& reply) {
        if (reply.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return false;
        found.push_back(
            socket_of(*static_cast<const inet_diag_msg*>(NLMSG_DATA(&reply)), reply.nlmsg_len - NLMSG_LENGTH(0)));
        return true;
    });
    if (answer != DiagnosticsAnswer::answered) return std::nullopt;
    return found;
}

inet_diag_req_v2 request_for(std::uint8_t family, std::uint32_t states) {
    inet_diag_req_v2 request{};
    request.sdiag_family = family;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = states;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

// The whole of a table, or none where it cannot be read; a table that does not
// exist (no IPv6 here) is empty.
std::optional<std::string> read_table(const char* path) {
    const Descriptor file{open(path, O_RDONLY | O_CLOEXEC)};
    if (file.number < 0) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string table;
    std::array<char, 16384> block{};
    for (;;) {
        const ssize_t got = read(file.number, block.data(), block.size());
        if (got == 0) return table;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        table.append(block.data(), static_cast<std::size_t>(got));
    }
}

}  // namespace

Lookup connection_from_the_kernel(const SocketEnds& wanted) {
    // IPv4 ends, IPv4-mapped ones included, are looked up as IPv4: that also finds a dual-stack
    // socket that holds them as IPv4-mapped addresses, and a plain IPv4 one.
    const tcp::endpoint local(unmapped(wanted.local.address()), wanted.local.port());
    const tcp::endpoint remote(unmapped(wanted.remote.address()), wanted.remote.port());
    auto request =
        request_for(local.address().is_v4() && remote.address().is_v4() ? AF_INET : AF_INET6, ~std::uint32_t{0});
    request.id.idiag_sport = htons(local.port());
    request.id.idiag_dport = htons(remote.port());
    copy_address(local.address(), request.id.idiag_src);
    copy_address(remote.address(), request.id.idiag_dst);
    // A lookup for no device passes over sockets bound to one; one for the
    // loopback device finds those bound to it as well as those bound to none.
    request.id.idiag_if = loopback_device;
    // Where no socket has these ends, the kernel may answer with the listener that would be handed
    // them, which the rules do not take for the connection.
    DiagnosticsAnswer answer = DiagnosticsAnswer::not_asked;
    const auto found = ask_the_kernel(request, false, answer);
    Lookup lookup;
    lookup.asked = answer != DiagnosticsAnswer::not_asked;
    if (found && !found->empty()) lookup.found = found->front();
    return lookup;
}

std::optional<std::vector<ListedSocket>> listeners_from_the_kernel(std::uint16_t port) {
    std::vector<ListedSocket> listeners;
    for (const std::uint8_t family : {AF_INET, AF_INET6}) {
        // Listeners only: the kernel then reads its table of listeners, not every connection of the system.
        auto request = request_for(family, 1U << TCP_LISTEN);
        request.id.idiag_sport = htons(port);
        DiagnosticsAnswer answer = DiagnosticsAnswer::not_asked;
        const auto found = ask_the_kernel(request, true, answer);
        if (!found) return std::nullopt;
        listeners.insert(listeners.end(), found->begin(), found->end());
    }
    return listeners;
}

std::optional<std::vector<ListedSocket>> sockets_from_the_tables(std::uint16_t port) {
    return sockets_from_the_tables([port](std::uint16_t local_port) { return local_port == port; });
}

std::optional<std::vector<ListedSocket>> sockets_from_the_tables(
    const std::function<bool(std::uint16_t local_port)>& wanted) {
    std::vector<ListedSocket> sockets;
    // A listener on [::] that takes IPv4 too shows its connections in the IPv6 table only.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const auto table = read_table(path);
        if (!table) return std::nullopt;
        const auto found = sockets_in_table(*table, wanted);
        sockets.insert(sockets.end(), found.begin(), found.end());
    }
    return sockets;
}

std::optional<std::vector<ListedSocket>> listeners_from_the_tables(std::uint16_t port) {
    auto sockets = sockets_from_the_tables(port);
    if (!sockets) return std::nullopt;
    sockets->erase(std::remove_if(sockets->begin(), sockets->end(),
                                  [](const ListedSocket& listed) { return listed.state != SocketState::listening; }),
                   sockets->end());
    return sockets;
}

namespace {

// Whether `error`, met in making a socket or opening a file, says that the system lacks the thing
// rather than that this process is short of descriptors or memory for now.
bool lacking(int error) { return error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM; }

class KernelSockets final : public SocketLister {
public:
    // One exact lookup costs microseconds, while the tables list every socket of the machine:
    // they are read only for the connections the kernel could not be asked about, once for all.
    std::vector<Lookup> connections(const std::vector<SocketEnds>& wanted) override {
        std::vector<Lookup> found;
        bool all_asked = true;
        for (const SocketEnds& ends : wanted) {
            found.push_back(connection_from_the_kernel(ends));
            all_asked = all_asked && found.back().asked;
        }
        if (all_asked) return found;
        std::vector<std::uint16_t> ports;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (!found[i].asked) ports.push_back(wanted[i].local.port());
        }
        std::sort(ports.begin(), ports.end());
        const auto tables = sockets_from_the_tables(
            [&](std::uint16_t local_port) { return std::binary_search(ports.begin(), ports.end(), local_port); });
        if (!tables) return found;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (found[i].asked) continue;
            found[i].asked = true;
            found[i].found = connection_among(*tables, wanted[i]);
        }
        return found;
    }

    std::optional<std::vector<ListedSocket>> listeners(std::uint16_t port) override {
        if (auto found = listeners_from_the_kernel(port)) return found;
        return listeners_from_the_tables(port);
    }

    // The uid shown is that of whoever made the socket; an accepted socket, whoever accepted it.
    Owner owner_of(SocketHolder uid) override { return uid == geteuid() ? Owner::this_user : Owner::another_user; }

    // The kernel lists every live socket with the uid of its maker, where it can be asked at all:
    // over netlink, or in its tables. Told once it is known; a try that fails for want of
    // descriptors or memory says nothing either way.
    bool names_owners() override {
        if (!can_be_asked_) can_be_asked_ = can_be_asked();
        return can_be_asked_.value_or(true);
    }

    OwnEnd own_end(std::intptr_t native_handle, const SocketEnds& /*ends*/) override {
        return inspect_own_end(static_cast<int>(native_handle));
    }

private:
    static std::optional<bool> can_be_asked() {
        const Descriptor netlink{socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
        if (netlink.number >= 0) return true;
        if (!lacking(errno)) return std::nullopt;
        const Descriptor table{open("/proc/net/tcp", O_RDONLY | O_CLOEXEC)};
        if (table.number >= 0) return true;
        if (!lacking(errno)) return std::nullopt;
        return false;
    }

    std::optional<bool> can_be_asked_;
};

}  // namespace

SocketLister& system_sockets() {
    static KernelSockets sockets;
    return sockets;
}

}  // namespace vek
