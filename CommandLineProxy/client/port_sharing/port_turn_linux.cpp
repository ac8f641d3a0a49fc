// The port's turn on Linux: an abstract Unix socket name. Such a name belongs to
// the network namespace, as the port does, whatever the user, /tmp or mount
// namespace; it goes with the socket that holds it when its process ends, and
// no file cleaner can remove it. The holder binds the name and listens without
// ever accepting; a waiting run connects, learns from the system who holds the
// name, and is woken by a reset the moment the holder's socket goes away.
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "port_sharing/port_turn.hpp"
#include "port_sharing/sock_diag_linux.hpp"
#include "protocol/text_encoding.hpp"

namespace vek {
namespace {

// A holder binds its name and then listens: in between, a waiting run finds
// the name taken by a socket that takes no waiters. A name that stays so for
// this long is held by something that is no run's turn.
constexpr int refused_attempts = 20;
constexpr std::chrono::milliseconds between_refused_attempts{5};

// The system's reason, which it words in the narrow encoding.
std::string reason(int error) { return ansi_to_utf8(std::system_category().message(error)); }

// How `ss` and /proc/net/unix show an abstract name.
std::string shown(const std::string& name) { return "@" + name; }

struct Address {
    sockaddr_un address{};
    socklen_t size = 0;
};

// An abstract name: a NUL first, and no NUL at its end.
Address abstract_address(const std::string& name) {
    Address made;
    made.address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof made.address.sun_path - 1);
    std::memcpy(made.address.sun_path + 1, name.data(), length);
    made.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    return made;
}

const sockaddr* as_socket_address(const Address& address) {
    return reinterpret_cast<const sockaddr*>(&address.address);
}

void set_blocking(int descriptor, bool blocking) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// The user's name, or the uid where the system has no name for it.
std::string name_of_user(uid_t uid) {
    std::vector<char> storage(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, storage.data(), storage.size(), &found) == 0 && found != nullptr) {
        return ansi_to_utf8(found->pw_name);
    }
    return std::to_string(uid);
}

TurnHolder holder_with_uid(uid_t uid) {
    if (uid == geteuid()) return {TurnHolder::Whose::this_user, {}};
    return {TurnHolder::Whose::another_user, name_of_user(uid)};
}

// Whose run holds the turn that `waiter` is connected to: the system names the
// user that made the holder's socket.
TurnHolder holder_of_connected(int waiter) {
    ucred holder{};
    socklen_t size = sizeof holder;
    if (getsockopt(waiter, SOL_SOCKET, SO_PEERCRED, &holder, &size) != 0) return {};
    return holder_with_uid(holder.uid);
}

// Whose run holds the turn where no waiter can connect to it (it has no room
// for more): the kernel's socket diagnostics name the user of the listening
// socket bound to the name, since Linux 5.3. Unknown where they do not.
TurnHolder holder_of_listening(const std::string& name) {
    unix_diag_req request{};
    request.sdiag_family = AF_UNIX;
    // Listening sockets only: a connection waiting on the holder shows the same name.
    request.udiag_states = 1U << TCP_LISTEN;
    request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
    const std::string bound = std::string(1, '\0') + name;
    std::optional<uid_t> found;
    const bool answered = ask_socket_diagnostics(&request, sizeof request, true, [&](const nlmsghdr& answer) {
                              if (answer.nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) return false;
                              const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(&answer));
                              if (socket->udiag_type != SOCK_STREAM) return true;
                              std::optional<std::string> socket_name;
                              std::optional<uid_t> uid;
                              auto left = static_cast<int>(answer.nlmsg_len - NLMSG_LENGTH(sizeof *socket));
                              for (const auto* attribute = reinterpret_cast<const rtattr*>(
                                       reinterpret_cast<const char*>(socket) + NLMSG_ALIGN(sizeof *socket));
                                   RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
                                  const auto* data = static_cast<const char*>(RTA_DATA(attribute));
                                  if (attribute->rta_type == UNIX_DIAG_NAME)
                                      socket_name.emplace(data, RTA_PAYLOAD(attribute));
                                  if (attribute->rta_type == UNIX_DIAG_UID && RTA_PAYLOAD(attribute) >= sizeof(uid_t)) {
                                      uid.emplace();
                                      std::memcpy(&*uid, data, sizeof(uid_t));
                                  }
                              }
                              if (socket_name == bound && uid) found = uid;
                              return true;
                          }) == DiagnosticsAnswer::answered;
    if (!answered || !found) return {};
    return holder_with_uid(*found);
}

}  // namespace

std::string port_turn_name() { return "VEK-Converter-CLI/turn/127.0.0.1:8086"; }

// The socket that holds the name, or the one that waits for its holder; -1 until made.
struct PortTurn::Hold {
    int socket = -1;
};

PortTurn::PortTurn(std::string name) : name_(std::move(name)), hold_(std::make_unique<Hold>()) {}

PortTurn::~PortTurn() {
    if (hold_->socket >= 0) close(hold_->socket);
}

TurnState PortTurn::try_take() {
    if (held_) return TurnState::held;
    const Address address = abstract_address(name_);
    const auto no_turn = [this](std::string why) {
        failure_ = std::move(why);
        if (hold_->socket >= 0) close(hold_->socket);
        hold_->socket = -1;
        return TurnState::unavailable;
    };
    for (int attempt = 1;; ++attempt) {
        if (hold_->socket >= 0) close(hold_->socket);
        // Close-on-exec: the converter must never hold the turn, nor wait for it.
        const int socket_made = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        hold_->socket = socket_made;
        if (socket_made < 0) return no_turn("cannot make a socket for " + shown(name_) + ": " + reason(errno));
        if (bind(socket_made, as_socket_address(address), address.size) == 0) {
            if (listen(socket_made, SOMAXCONN) != 0)
                return no_turn("cannot listen on " + shown(name_) + ": " + reason(errno));
            held_ = true;
            return TurnState::held;
        }
        if (errno != EADDRINUSE) return no_turn("cannot bind " + shown(name_) + ": " + reason(errno));
        // Another socket has the name: the unbound socket waits for its holder.
        set_blocking(socket_made, false);
        const bool connected = connect(socket_made, as_socket_address(address), address.size) == 0;
        const int error = errno;
        set_blocking(socket_made, true);
        if (connected) {
            holder_ = holder_of_connected(socket_made);
            return TurnState::busy;
        }
        // So many runs wait that the holder takes no more for now: wait() waits for room.
        if (error == EAGAIN) {
            holder_ = holder_of_listening(name_);
            return TurnState::busy;
        }
        if (error != ECONNREFUSED) return no_turn("cannot reach the holder of " + shown(name_) + ": " + reason(error));
        // Refused: the holder has just ended, or has bound the name and not yet listened.
        if (attempt == refused_attempts) {
            return no_turn(shown(name_) +
                           " is taken by a socket that takes no waiters (no run of this program holds it so)");
        }
        std::this_thread::sleep_for(between_refused_attempts);
    }
}

TurnState PortTurn::wait() {
    if (held_) return TurnState::held;
    // A run that found the turn busy already waits on its holder's socket.
    if (hold_->socket < 0) return try_take();
    const Address address = abstract_address(name_);
    const int waiter = hold_->socket;
    // Where the holder had no room for another waiter, this waits for room, or for the holder's end;
    // once there is room, whose run it is can be said before the wait goes on.
    for (;;) {
        if (connect(waiter, as_socket_address(address), address.size) == 0) {
            holder_ = holder_of_connected(waiter);
            return TurnState::busy;
        }
        if (errno == EISCONN) break;
        if (errno == EINTR) continue;
        if (errno == ECONNREFUSED) return try_take();
        failure_ = "cannot reach the holder of " + shown(name_) + ": " + reason(errno);
        return TurnState::unavailable;
    }
    pollfd woken{waiter, POLLIN, 0};
    while (poll(&woken, 1, -1) < 0) {
        if (errno != EINTR) {
            failure_ = "cannot wait for the holder of " + shown(name_) + ": " + reason(errno);
            return TurnState::unavailable;
        }
    }
    // A run that holds the turn never accepts, so its end resets this pending
    // connection. A holder that accepts, closes or answers is not taking
    // turns: waiting for it could last for ever.
    char answer = 0;
    if (recv(waiter, &answer, 1, MSG_DONTWAIT) >= 0 || errno != ECONNRESET) {
        failure_ = "the holder of " + shown(name_) + " answered, which no run of this program does";
        return TurnState::unavailable;
    }
    return try_take();
}

}  // namespace vek
