// How the run's own end of its connection stands, from what Linux keeps for it (TCP_INFO).
// The kernel's own header: the C library's tcp_info stops short of the counts asked for here.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#include "port_sharing/own_end_linux.hpp"

namespace vek {
namespace {

// The kernel's TCP states (its tcp_states.h) in which a connection has not been closed on this side.
constexpr unsigned tcp_established = 1;
constexpr unsigned tcp_close_wait = 8;

}  // namespace

OwnEnd inspect_own_end(int descriptor) {
    struct tcp_info counted {};
    socklen_t size = sizeof counted;
    OwnEnd own;
    if (getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &counted, &size) != 0) {
        own.connected = false;
        return own;
    }
    // A reset leaves the socket closed; an orderly close by the other end leaves it connected
    // this way, and the ends are still the run's own.
    own.connected = counted.tcpi_state == tcp_established || counted.tcpi_state == tcp_close_wait;
    own.peer_closed = counted.tcpi_state == tcp_close_wait;
    // Asked before anything is sent: the SYN is all this end has sent.
    if (counted.tcpi_total_retrans != 0) own.made_otherwise = true;
    // The SYN and ACK of an other end that opened the connection at the same time are counted as
    // two segments delivered; a listener's answer, as one. A kernel too old to count them (before
    // Linux 4.18) does not say.
    if (size >= offsetof(struct tcp_info, tcpi_delivered) + sizeof counted.tcpi_delivered && counted.tcpi_delivered > 1)
        own.made_otherwise = true;
    return own;
}

}  // namespace vek
