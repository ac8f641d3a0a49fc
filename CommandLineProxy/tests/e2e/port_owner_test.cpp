// A program of another user on the converter's port gets nothing; one of this user's is used.
#include "e2e_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vek_e2e {
namespace {

constexpr uid_t another_user = 65534;
const std::string completion = "@VEK@@COMPLETE@@VEK_END@";

// Writes all of `bytes` (a child's report to the test); only system calls, as after a fork.
void report(int pipe, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(pipe, bytes, size);
        if (written <= 0) return;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void report_failure(int pipe, const char* what) {
    char line[256];
    const int size = std::snprintf(line, sizeof line, "F%s: %s", what, std::strerror(errno));
    report(pipe, line, static_cast<std::size_t>(size));
}

// The child: drops to `user` (when given) before making the socket, since the owner the system shows
// for a connection is whoever made the listening socket; listens on port 8086; takes one connection,
// answers a request with a completion, and reports "L" once listening, then "R", every byte received
// and how the connection ended.
[[noreturn]] void listen_as(const std::optional<uid_t>& user, bool dual_stack, int pipe) {
    if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) {
        report_failure(pipe, "Scannot become another user here");
        _exit(0);
    }
    const int listener = socket(dual_stack ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    const int no = 0;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(8086);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(8086);
    v6.sin6_addr = in6addr_any;
    const bool bound = listener >= 0 && setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                       (!dual_stack || setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no) == 0) &&
                       (dual_stack ? bind(listener, reinterpret_cast<sockaddr*>(&v6), sizeof v6)
                                   : bind(listener, reinterpret_cast<sockaddr*>(&v4), sizeof v4)) == 0 &&
                       listen(listener, 8) == 0;
    if (!bound) {
        report_failure(pipe, dual_stack ? "Sno dual-stack listener here" : "listening on 127.0.0.1:8086");
        _exit(0);
    }
    report(pipe, "L", 1);
    // Ends on its own should the run never come.
    alarm(120);
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) _exit(1);
    report(pipe, "R", 1);
    // The request has no end marker: a pause ends it. Then only the end of the connection.
    bool answered = false;
    char buffer[4096];
    for (;;) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, answered ? 10000 : 300) == 0) {
            if (answered) break;
            report(pipe, "", 0);
            answered = true;
            if (write(connection, completion.data(), completion.size()) < 0) break;
            continue;
        }
        const ssize_t received = read(connection, buffer, sizeof buffer);
        if (received > 0) {
            report(pipe, buffer, static_cast<std::size_t>(received));
            continue;
        }
        const std::string_view ending = received == 0 ? "|closed" : errno == ECONNRESET ? "|reset" : "|failed";
        report(pipe, ending.data(), ending.size());
        break;
    }
    _exit(0);
}

// Everything a child listener reported, once it has ended.
class foreign_listener {
public:
    foreign_listener(const std::optional<uid_t>& user, bool dual_stack) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        child_ = fork();
        if (child_ == 0) {
            close(ends[0]);
            listen_as(user, dual_stack, ends[1]);
        }
        close(ends[1]);
        pipe_ = ends[0];
        char first = 0;
        if (read(pipe_, &first, 1) == 1 && first == 'L') {
            listening_ = true;
        } else {
            failure_ = first + read_to_end();
            if (!failure_.empty()) failure_.erase(0, 1);
        }
    }
    ~foreign_listener() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(pipe_);
    }
    foreign_listener(const foreign_listener&) = delete;
    foreign_listener& operator=(const foreign_listener&) = delete;

    bool listening() const { return listening_; }
    // Why not; starts with "S" where the test is to be skipped.
    const std::string& failure() const { return failure_; }

    // "R", the bytes received and "|reset" or "|closed" once a connection came; waits for the
    // listener to end.
    std::string reported() {
        std::string all = read_to_end();
        waitpid(child_, nullptr, 0);
        child_ = -1;
        return all;
    }

private:
    std::string read_to_end() {
        std::string all;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(pipe_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(got));
        return all;
    }

    pid_t child_ = -1;
    int pipe_ = -1;
    bool listening_ = false;
    std::string failure_;
};

struct owner_case {
    std::string name;
    friend void PrintTo(const owner_case& row, std::ostream* os) { *os << row.name; }
    bool of_another_user;
    bool dual_stack;
    // Where the kernel cannot be asked over netlink, the CLI reads /proc/net's tables.
    bool without_socket_diagnostics = false;
};

class port_held_by_a_program : public e2e_table_test<owner_case> {};

// The user's own converter hands over to the program already on the port and ends, as a
// single-instance desktop program does.
TEST_P(port_held_by_a_program, gets_the_request_only_if_it_is_this_users) {
    if (windows_target()) GTEST_SKIP() << "Wine does not tell who holds a connection";
    const auto& row = GetParam();
    foreign_listener listener(row.of_another_user ? std::optional<uid_t>(another_user) : std::nullopt, row.dual_stack);
    if (!listener.listening() && listener.failure().rfind("S", 0) == 0) GTEST_SKIP() << listener.failure().substr(1);
    ASSERT_TRUE(listener.listening()) << listener.failure();
    cli_run_options options;
    options.scenario = "exit 0\n";
    if (row.without_socket_diagnostics) options.environment = preloading_faults("VEK_PRELOAD_NO_SOCKET_DIAG", "1");
    const auto result = box.run(box.install(), {"in.txt"}, options);
    const std::string received = listener.reported();
    if (row.of_another_user) {
        EXPECT_TRUE(has_outcome(
            result, {"", "Error: 127.0.0.1:8086 is held by a program of another user; nothing was sent\n", 1}));
        // Reset: nothing of the run is to be taken as sent.
        EXPECT_EQ(printable(received), printable("R|reset")) << "bytes reached the other user's program";
    } else {
        EXPECT_TRUE(has_outcome(result, {"", "", 0}));
        EXPECT_EQ(printable(received), printable("R@VEK@in.txt|reset"));
    }
}

INSTANTIATE_TEST_SUITE_P(rows, port_held_by_a_program,
                         testing::Values(owner_case{"another_users_ipv4_listener", true, false},
                                         owner_case{"another_users_dual_stack_listener", true, true},
                                         owner_case{"this_users_ipv4_listener", false, false},
                                         owner_case{"this_users_dual_stack_listener", false, true},
                                         owner_case{"another_users_listener_found_in_the_tables", true, true, true},
                                         owner_case{"this_users_listener_found_in_the_tables", false, false, true}),
                         row_name{});

}  // namespace
}  // namespace vek_e2e
