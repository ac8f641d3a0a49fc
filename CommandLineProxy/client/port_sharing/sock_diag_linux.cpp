// Asking the kernel's socket diagnostics over netlink.
#include "port_sharing/sock_diag_linux.hpp"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vek {
namespace {

// Closed however the question ends.
struct NetlinkChannel {
    int number;
    ~NetlinkChannel() {
        if (number >= 0) close(number);
    }
};

// The largest request a family has; a request is sent in one message behind the netlink header.
constexpr std::size_t largest_request = 128;

// The kernel says that no socket has the ends of an exact lookup with ENOENT; any other error
// leaves the question unanswered.
DiagnosticsAnswer answer_of_error(const nlmsghdr& answer) {
    if (answer.nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return DiagnosticsAnswer::not_asked;
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(&answer));
    return error->error == -ENOENT ? DiagnosticsAnswer::none_matched : DiagnosticsAnswer::not_asked;
}

}  // namespace

DiagnosticsAnswer ask_socket_diagnostics(const void* request, std::size_t size, bool dump,
                                         const std::function<bool(const nlmsghdr& answer)>& each) {
    if (size > largest_request) return DiagnosticsAnswer::not_asked;
    const NetlinkChannel channel{socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (channel.number < 0) return DiagnosticsAnswer::not_asked;
    // The kernel answers at once; the limit only guards against a kernel that never does.
    const timeval limit{1, 0};
    setsockopt(channel.number, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct {
        nlmsghdr header;
        char request[largest_request];
    } message{};
    message.header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(size));
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    std::memcpy(message.request, request, size);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(channel.number, &message, message.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(message.header.nlmsg_len)) {
        return DiagnosticsAnswer::not_asked;
    }

    // Filled by the kernel before it is read: not cleared first.
    alignas(nlmsghdr) std::array<char, 32768> reply;
    for (;;) {
        // MSG_TRUNC: the size of the whole answer, so that a cut one is never read as complete.
        const ssize_t received = recv(channel.number, reply.data(), reply.size(), MSG_TRUNC);
        if (received <= 0 || static_cast<std::size_t>(received) > reply.size()) return DiagnosticsAnswer::not_asked;
        auto left = static_cast<int>(received);
        for (const auto* answer = reinterpret_cast<const nlmsghdr*>(reply.data()); NLMSG_OK(answer, left);
             answer = NLMSG_NEXT(answer, left)) {
            if (answer->nlmsg_type == NLMSG_DONE) return DiagnosticsAnswer::answered;
            if (answer->nlmsg_type == NLMSG_ERROR) return answer_of_error(*answer);
            if (answer->nlmsg_type != SOCK_DIAG_BY_FAMILY) return DiagnosticsAnswer::not_asked;
            if (!each(*answer)) return DiagnosticsAnswer::not_asked;
            if (!dump) return DiagnosticsAnswer::answered;
        }
    }
}

}  // namespace vek
