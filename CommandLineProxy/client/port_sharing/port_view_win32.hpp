// What Windows says of the holder of a socket, which it names by process: that process's user.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "port_sharing/port_view.hpp"

namespace vek {

enum class ProcessUser {
    this_user,
    another_user,
    cannot_open,  // refused to this user: the process is another account's
    gone,
    cannot_tell,
};
ProcessUser user_of_process(std::uint32_t process_id);

// Every socket on local port `port` in both of the system's tables; none where one cannot be had.
std::optional<std::vector<ListedSocket>> sockets_on(std::uint16_t port);

}  // namespace vek
