// The system's sockets on Windows: the TCP tables with the process that holds each socket
// (GetExtendedTcpTable), and that process's user.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "port_sharing/port_view_win32.hpp"

namespace vek {
namespace {

using boost::asio::ip::tcp;

// A table that GetExtendedTcpTable fills, grown while sockets come and go;
// empty where it cannot be had.
std::vector<char> socket_table(ULONG family) {
    std::vector<char> table;
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                                 TCP_TABLE_OWNER_PID_ALL, 0);
        if (result == NO_ERROR) return table;
        if (result != ERROR_INSUFFICIENT_BUFFER) break;
        table.resize(size);
    }
    return {};
}

// A table's end: the port is the low 16 bits of the field, in network byte order.
tcp::endpoint end_of(const boost::asio::ip::address& address, DWORD port) {
    return tcp::endpoint(address, ntohs(static_cast<u_short>(port & 0xFFFF)));
}

boost::asio::ip::address v4_from(DWORD stored) {
    boost::asio::ip::address_v4::bytes_type bytes{};
    std::memcpy(bytes.data(), &stored, bytes.size());
    return boost::asio::ip::address_v4(bytes);
}

boost::asio::ip::address v6_from(const UCHAR (&stored)[16]) {
    boost::asio::ip::address_v6::bytes_type bytes{};
    std::memcpy(bytes.data(), stored, bytes.size());
    return boost::asio::ip::address_v6(bytes);
}

SocketState state_of(DWORD state) {
    switch (state) {
        case MIB_TCP_STATE_LISTEN:
            return SocketState::listening;
        case MIB_TCP_STATE_SYN_SENT:
            return SocketState::opening;
        // Open, or on its way to being accepted; the peer's end may have closed.
        case MIB_TCP_STATE_SYN_RCVD:
        case MIB_TCP_STATE_ESTAB:
        case MIB_TCP_STATE_CLOSE_WAIT:
            return SocketState::live;
        default:
            return SocketState::closing;
    }
}

ListedSocket listed(const tcp::endpoint& local, const tcp::endpoint& remote, DWORD state, DWORD process) {
    ListedSocket socket;
    socket.local = local;
    socket.remote = remote;
    socket.state = state_of(state);
    socket.peer_closed = state == MIB_TCP_STATE_CLOSE_WAIT;
    // Process 0 is nobody's: Windows lists it for what is left of closed
    // connections, and Wine for every socket, its own programs' included.
    if (process != 0) socket.holder = process;
    // Windows binds sockets to addresses, not to devices.
    socket.bound_elsewhere = false;
    // Whether a listener on [::] takes IPv4 too is not in the table: left open.
    return socket;
}

}  // namespace

std::optional<std::vector<ListedSocket>> sockets_on(std::uint16_t port) {
    std::vector<ListedSocket> sockets;
    const auto v4 = socket_table(AF_INET);
    const auto v6 = socket_table(AF_INET6);
    if (v4.empty() || v6.empty()) return std::nullopt;
    const auto* v4_rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
    for (DWORD i = 0; i < v4_rows->dwNumEntries; ++i) {
        const auto& row = v4_rows->table[i];
        const auto local = end_of(v4_from(row.dwLocalAddr), row.dwLocalPort);
        if (local.port() != port) continue;
        sockets.push_back(
            listed(local, end_of(v4_from(row.dwRemoteAddr), row.dwRemotePort), row.dwState, row.dwOwningPid));
    }
    // A dual-stack socket's connections are listed with IPv4-mapped addresses.
    const auto* v6_rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
    for (DWORD i = 0; i < v6_rows->dwNumEntries; ++i) {
        const auto& row = v6_rows->table[i];
        const auto local = end_of(v6_from(row.ucLocalAddr), row.dwLocalPort);
        if (local.port() != port) continue;
        sockets.push_back(
            listed(local, end_of(v6_from(row.ucRemoteAddr), row.dwRemotePort), row.dwState, row.dwOwningPid));
    }
    return sockets;
}

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::vector<char> token_user(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) return {};
    return user;
}

PSID sid_of(std::vector<char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

ProcessUser user_of_token_holder(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return GetLastError() == ERROR_ACCESS_DENIED ? ProcessUser::cannot_open : ProcessUser::cannot_tell;
    }
    const OwnedHandle owned_token(token);
    HANDLE own_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own_token)) return ProcessUser::cannot_tell;
    const OwnedHandle owned_own_token(own_token);
    auto theirs = token_user(token);
    auto ours = token_user(own_token);
    if (theirs.empty() || ours.empty()) return ProcessUser::cannot_tell;
    return EqualSid(sid_of(theirs), sid_of(ours)) ? ProcessUser::this_user : ProcessUser::another_user;
}

class WindowsSockets final : public SocketLister {
public:
    // One reading of the tables answers every connection asked for.
    std::vector<Lookup> connections(const std::vector<SocketEnds>& wanted) override {
        std::vector<Lookup> found(wanted.size());
        std::optional<std::vector<ListedSocket>> sockets;
        std::uint16_t read_for = 0;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (!sockets || read_for != wanted[i].local.port()) {
                read_for = wanted[i].local.port();
                sockets = sockets_on(read_for);
            }
            if (!sockets) continue;
            found[i].asked = true;
            found[i].found = connection_among(*sockets, wanted[i]);
        }
        return found;
    }

    std::optional<std::vector<ListedSocket>> listeners(std::uint16_t port) override {
        auto sockets = sockets_on(port);
        if (!sockets) return std::nullopt;
        std::vector<ListedSocket> listening;
        for (const ListedSocket& socket : *sockets) {
            if (socket.state == SocketState::listening) listening.push_back(socket);
        }
        return listening;
    }

    Owner owner_of(SocketHolder process) override {
        switch (user_of_process(process)) {
            case ProcessUser::this_user:
                return Owner::this_user;
            // A process that this user may not even open is not this user's.
            case ProcessUser::another_user:
            case ProcessUser::cannot_open:
                return Owner::another_user;
            // A process that no longer exists tells nothing of who holds the socket now: a child
            // that inherited it is listed under its parent's id.
            case ProcessUser::gone:
            case ProcessUser::cannot_tell:
                break;
        }
        return Owner::untold;
    }

    // Windows does not say how a connection was made; whether it is still connected shows in its
    // row, listed under this process where the system names owners.
    OwnEnd own_end(std::intptr_t /*native_handle*/, const SocketEnds& ends) override {
        OwnEnd own;
        const auto sockets = sockets_on(ends.local.port());
        if (!sockets) return own;
        const auto row = connection_among(*sockets, ends);
        own.connected = row && row->state == SocketState::live &&
                        (!row->holder || *row->holder == SocketHolder(GetCurrentProcessId()));
        own.peer_closed = row && row->peer_closed;
        return own;
    }

    // Asked once, of a listener of this process's own: Wine lists no process for any socket.
    bool names_owners() override {
        static const bool named = [] {
            SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            if (probe == INVALID_SOCKET) return true;
            sockaddr_in any_port{};
            any_port.sin_family = AF_INET;
            any_port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            int size = sizeof any_port;
            bool listed_as_ours = true;
            if (bind(probe, reinterpret_cast<sockaddr*>(&any_port), size) == 0 && listen(probe, 1) == 0 &&
                getsockname(probe, reinterpret_cast<sockaddr*>(&any_port), &size) == 0) {
                const auto sockets = sockets_on(ntohs(any_port.sin_port));
                listed_as_ours = !sockets || std::any_of(sockets->begin(), sockets->end(), [](const ListedSocket& s) {
                    return s.state == SocketState::listening && s.holder == SocketHolder(GetCurrentProcessId());
                });
            }
            closesocket(probe);
            return listed_as_ours;
        }();
        return named;
    }
};

}  // namespace

ProcessUser user_of_process(std::uint32_t process_id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) {
        switch (GetLastError()) {
            case ERROR_ACCESS_DENIED:
                return ProcessUser::cannot_open;
            case ERROR_INVALID_PARAMETER:  // no such process (any more)
                return ProcessUser::gone;
            default:
                return ProcessUser::cannot_tell;
        }
    }
    const OwnedHandle owned(process);
    return user_of_token_holder(process);
}

SocketLister& system_sockets() {
    static WindowsSockets sockets;
    return sockets;
}

}  // namespace vek
