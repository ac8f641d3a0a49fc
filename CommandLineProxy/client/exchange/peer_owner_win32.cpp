// The peer's owner on Windows: the process the system lists as holding the
// other side of the connection, and that process's user.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exchange/peer_owner.hpp"

namespace vek {
namespace {

using boost::asio::ip::tcp;

// A table that GetExtendedTcpTable fills, grown while connections come and go.
std::vector<char> connection_table(ULONG family) {
    std::vector<char> table;
    // The first call passes no buffer and a size of 0, so it fails with ERROR_INSUFFICIENT_BUFFER
    // and leaves the needed size in `size`. That leaves three of the four attempts to fetch the
    // table, each with a larger buffer if connections were added in between.
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                                 TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (result == NO_ERROR) return table;
        if (result != ERROR_INSUFFICIENT_BUFFER) break;
        table.resize(size);
    }
    // Empty stands for any failure; owning_process then skips this address family.
    return {};
}

// A table's end: the port is the low 16 bits of the field, in network byte order.
tcp::endpoint end_of(const boost::asio::ip::address& address, DWORD port) {
    // Port 8086 is 0x1F96: a little-endian machine reads its network-order bytes 1F 96 as 0x961F,
    // and ntohs turns that back into 0x1F96.
    return tcp::endpoint(address, ntohs(static_cast<u_short>(port & 0xFFFF)));
}

boost::asio::ip::address v4_from(DWORD stored) {
    boost::asio::ip::address_v4::bytes_type bytes{};
    // The stored address is already in network byte order, as bytes_type expects, so it is copied
    // without swapping.
    std::memcpy(bytes.data(), &stored, bytes.size());
    return boost::asio::ip::address_v4(bytes);
}

boost::asio::ip::address v6_from(const UCHAR (&stored)[16]) {
    boost::asio::ip::address_v6::bytes_type bytes{};
    std::memcpy(bytes.data(), stored, bytes.size());
    return boost::asio::ip::address_v6(bytes);
}

// The process holding the socket whose own end is `local` and other end `remote`.
std::optional<std::uint32_t> owning_process(const tcp::endpoint& local, const tcp::endpoint& remote) {
    // Both ends of a loopback connection are listed, each as a row of its own. Matching `local`
    // against the row's local end picks the converter's row, not the mirrored one that names this
    // program.
    const auto v4 = connection_table(AF_INET);
    if (!v4.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            if (same_end(local, end_of(v4_from(row.dwLocalAddr), row.dwLocalPort)) &&
                same_end(remote, end_of(v4_from(row.dwRemoteAddr), row.dwRemotePort))) {
                return row.dwOwningPid;
            }
        }
    }
    // A dual-stack listener's connections are listed with IPv4-mapped addresses.
    const auto v6 = connection_table(AF_INET6);
    if (!v6.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            if (same_end(local, end_of(v6_from(row.ucLocalAddr), row.dwLocalPort)) &&
                same_end(remote, end_of(v6_from(row.ucRemoteAddr), row.dwRemotePort))) {
                return row.dwOwningPid;
            }
        }
    }
    // owner_from_process turns this into peer_owner::unknown.
    return std::nullopt;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Asks twice: the first call is expected to fail and only yields the size. The SID lies in the
// same buffer as the TOKEN_USER that points to it, so it is valid only while the returned vector
// lives. Empty means failure.
std::vector<char> token_user(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) return {};
    return user;
}

// `user` must not be empty.
PSID sid_of(std::vector<char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

process_user user_of_token_holder(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        // The distinction decides the outcome: owner_from_process counts cannot_open as another
        // user, but cannot_tell as unknown.
        return GetLastError() == ERROR_ACCESS_DENIED ? process_user::cannot_open : process_user::cannot_tell;
    }
    const OwnedHandle owned_token(token);
    HANDLE own_token = nullptr;
    // A failure on this program's own token says nothing about the other process, hence
    // cannot_tell.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own_token)) return process_user::cannot_tell;
    const OwnedHandle owned_own_token(own_token);
    auto theirs = token_user(token);
    auto ours = token_user(own_token);
    if (theirs.empty() || ours.empty()) return process_user::cannot_tell;
    return EqualSid(sid_of(theirs), sid_of(ours)) ? process_user::this_user : process_user::another_user;
}

}  // namespace

process_user user_of_process(std::uint32_t process_id) {
    // This limited right is enough for OpenProcessToken and is granted for more processes than the
    // full query right.
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) {
        switch (GetLastError()) {
            case ERROR_ACCESS_DENIED:
                return process_user::cannot_open;
            case ERROR_INVALID_PARAMETER:  // no such process (any more)
                return process_user::gone;
            default:
                return process_user::cannot_tell;
        }
    }
    const OwnedHandle owned(process);
    return user_of_token_holder(process);
}

peer_owner owner_of_connection(const tcp::endpoint& converter_end, const tcp::endpoint& own_end) {
    // A process that ends between the listing and the opening comes back as gone, which makes the
    // owner unknown.
    return owner_from_process(owning_process(converter_end, own_end), user_of_process);
}

}  // namespace vek
