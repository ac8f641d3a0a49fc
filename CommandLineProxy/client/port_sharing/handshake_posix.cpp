// How a connection was made, from what Linux counts for it (TCP_INFO).
// The kernel's own header: the C library's tcp_info stops short of the counts asked for here.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#include "port_sharing/handshake.hpp"

namespace vek {

handshake how_connection_was_made(std::intptr_t connection) {
    struct tcp_info counted {};
    socklen_t size = sizeof counted;
    if (getsockopt(static_cast<int>(connection), IPPROTO_TCP, TCP_INFO, &counted, &size) != 0) return handshake::untold;
    // Asked before anything is sent: the SYN is all this end has sent.
    if (counted.tcpi_total_retrans != 0) return handshake::made_otherwise;
    // The SYN and ACK of an other end that opened the connection at the same
    // time are counted as two segments delivered; a listener's answer, as one;
    // a socket that never connected has none. A kernel too old to count them
    // (before Linux 4.18) leaves that untold.
    if (size < offsetof(struct tcp_info, tcpi_delivered) + sizeof counted.tcpi_delivered) return handshake::untold;
    if (counted.tcpi_delivered == 0) return handshake::untold;
    return counted.tcpi_delivered == 1 ? handshake::answered_at_once : handshake::made_otherwise;
}

}  // namespace vek
