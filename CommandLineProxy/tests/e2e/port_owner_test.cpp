// A program of another user on the converter's port gets nothing; one of this user's is used.
#include "e2e_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <tuple>

namespace vek_e2e {
namespace {

namespace fs = std::filesystem;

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

// As the child: becomes another user, or ends the child with a skip where it cannot.
void become_another_user(int pipe) {
    if (become_user(another_user)) return;
    report_failure(pipe, "Scannot become another user here");
    _exit(0);
}

// Where the converter listens.
sockaddr_in converters_port() {
    sockaddr_in port{};
    port.sin_family = AF_INET;
    port.sin_port = htons(8086);
    port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return port;
}

enum class listener_kind {
    plain,
    // TCP_DEFER_ACCEPT: a connection is handed over only once bytes come on it. Until then the
    // system lists it as a request of nobody's (uid 0, no inode).
    deferring_accept,
    // SO_BINDTODEVICE "lo": a lookup that names no device passes over its connections.
    bound_to_loopback,
    // On [::], IPv6 connections only: it is never handed a connection to 127.0.0.1. The kernel's
    // tables do not show that.
    ipv6_only,
};

struct listener_setup {
    std::optional<uid_t> user;
    bool dual_stack = false;
    listener_kind kind = listener_kind::plain;
    const char* address = "127.0.0.1";  // IPv4 listeners only
    // Where set, "L" is reported at once, and the port is listened on only once this file exists.
    const char* once = nullptr;
};

// Waits until `path` exists; only system calls, as after a fork. Every child that waits so ends
// on its own (alarm) should the test never come to make it.
void wait_for_file(const char* path) {
    const timespec pause{0, 1000000};
    while (access(path, F_OK) != 0) nanosleep(&pause, nullptr);
}

void make_file(const char* path) {
    const int created = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (created >= 0) close(created);
}

// As the child: drops to `setup.user` (when given) before making the socket, since the owner the
// system shows for a connection is whoever made the listening socket, and listens on port 8086.
// Reports "L" once listening; ends the child where it cannot.
int listen_on_the_port(const listener_setup& setup, int pipe) {
    // Ends on its own should the run never come.
    alarm(120);
    if (setup.user && !become_user(*setup.user)) {
        report_failure(pipe, "Scannot become another user here");
        _exit(0);
    }
    if (setup.once != nullptr) {
        report(pipe, "L", 1);
        wait_for_file(setup.once);
    }
    const bool ipv6 = setup.dual_stack || setup.kind == listener_kind::ipv6_only;
    const int v6_only = setup.kind == listener_kind::ipv6_only ? 1 : 0;
    const int listener = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // Long enough that the system never hands a silent connection over while the case runs.
    const int deferred_seconds = 120;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(8086);
    inet_pton(AF_INET, setup.address, &v4.sin_addr);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(8086);
    v6.sin6_addr = in6addr_any;
    const bool made = listener >= 0 && setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                      (!ipv6 || setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only) == 0);
    if (made && setup.kind == listener_kind::bound_to_loopback &&
        setsockopt(listener, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3) != 0) {
        report_failure(pipe, "Sno socket bound to a device here");
        _exit(0);
    }
    if (made && setup.kind == listener_kind::deferring_accept &&
        setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferred_seconds, sizeof deferred_seconds) != 0) {
        report_failure(pipe, "Sno deferred accept here");
        _exit(0);
    }
    const bool bound = made &&
                       (ipv6 ? bind(listener, reinterpret_cast<sockaddr*>(&v6), sizeof v6)
                             : bind(listener, reinterpret_cast<sockaddr*>(&v4), sizeof v4)) == 0 &&
                       listen(listener, 8) == 0;
    if (!bound) {
        report_failure(pipe, ipv6 ? "Sno IPv6 listener here" : "listening on the port");
        _exit(0);
    }
    if (setup.once == nullptr) report(pipe, "L", 1);
    return listener;
}

// Reports the bytes that have arrived on `connection`, or how it ended; false once it has ended.
bool report_what_arrived(int connection, int pipe) {
    char buffer[4096];
    const ssize_t received = read(connection, buffer, sizeof buffer);
    if (received > 0) {
        report(pipe, buffer, static_cast<std::size_t>(received));
        return true;
    }
    const std::string_view ending = received == 0 ? "|closed" : errno == ECONNRESET ? "|reset" : "|failed";
    report(pipe, ending.data(), ending.size());
    return false;
}

// Serves a connection as the converter would: the request has no end marker, so a pause ends it;
// then only the end of the connection. Reports every byte received and how the connection ended.
[[noreturn]] void serve(int connection, int pipe) {
    bool answered = false;
    for (;;) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, answered ? 10000 : 300) == 0) {
            if (answered) break;
            report(pipe, "", 0);
            answered = true;
            if (write(connection, completion.data(), completion.size()) >= 0) continue;
            // Reset by the run before the answer could go.
            const std::string_view ending = errno == ECONNRESET || errno == EPIPE ? "|reset" : "|failed";
            report(pipe, ending.data(), ending.size());
            break;
        }
        if (!report_what_arrived(connection, pipe)) break;
    }
    _exit(0);
}

// The child: listens as `setup` says; takes one connection, answers a request with a completion,
// and reports "L" once listening, then "R", every byte received and how the connection ended.
// Once `finish` has been closed by the test, a connection still waiting to be handed over is
// looked for once more, and none is reported as nothing at all.
[[noreturn]] void listen_as(const listener_setup& setup, int pipe, int finish) {
    const int listener = listen_on_the_port(setup, pipe);
    pollfd events[] = {{listener, POLLIN, 0}, {finish, POLLIN, 0}};
    while (poll(events, 2, -1) < 0 && errno == EINTR) {
    }
    if ((events[0].revents & POLLIN) == 0) fcntl(listener, F_SETFL, O_NONBLOCK);
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) _exit(errno == EAGAIN ? 0 : 1);
    report(pipe, "R", 1);
    serve(connection, pipe);
}

// The child for a listener's owner who takes the connection while the run asks who holds it: as
// another user, accepts once the run has begun to ask (the fault library holds the run's question
// and makes `go_on`.asked), closes the listener, lets the run ask by making `go_on`, and then
// serves the connection as listen_as does.
[[noreturn]] void accept_while_the_run_looks(const std::string& go_on, int pipe) {
    const int listener = listen_on_the_port({another_user}, pipe);
    wait_for_file((go_on + ".asked").c_str());
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) _exit(1);
    report(pipe, "R", 1);
    close(listener);
    const int created = open(go_on.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (created < 0) _exit(1);
    close(created);
    serve(connection, pipe);
}

// The child for a program that answers and is gone before the run asks who it was, as a converter
// that answers and closes at once does, or a program that makes a completion up: listens as `setup`
// says, makes `listening` (where given), takes one connection, sends `answer` and closes the
// connection (or, where `reset`, resets it, once the run has begun to ask who took it: the fault
// library makes `go_on`.asked) and its listener; then creates `go_on` (where given), and reports
// "R" and "C".
[[noreturn]] void answer_and_go_as(const listener_setup& setup, const std::string& answer, const char* go_on, int pipe,
                                   const char* listening = nullptr, bool reset = false) {
    const int listener = listen_on_the_port(setup, pipe);
    if (listening != nullptr) make_file(listening);
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) _exit(1);
    report(pipe, "R", 1);
    if (write(connection, answer.data(), answer.size()) < 0) _exit(1);
    // A reset that came before the run had seen its connection made would fail the attempt itself.
    if (reset && go_on != nullptr) wait_for_file((std::string(go_on) + ".asked").c_str());
    const linger at_once{1, 0};
    if ((reset ? setsockopt(connection, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once)
               : shutdown(connection, SHUT_WR)) != 0)
        _exit(1);
    // Closed once the run's system has taken the end in: what is left of the connection on this
    // side is then a time-wait entry, which the system lists with uid 0, as it lists root's sockets.
    tcp_info state{};
    socklen_t size = sizeof state;
    const timespec pause{0, 1000000};
    while (go_on != nullptr && !reset) {
        if (getsockopt(connection, IPPROTO_TCP, TCP_INFO, &state, &size) != 0 || state.tcpi_state == TCP_FIN_WAIT2)
            break;
        nanosleep(&pause, nullptr);
    }
    close(connection);
    close(listener);
    if (go_on != nullptr) {
        const int created = open(go_on, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (created < 0) _exit(1);
        close(created);
    }
    report(pipe, "C", 1);
    _exit(0);
}

// The child for a program that comes to listen on the port during a run, once the run's converter
// (or another program) no longer does: reports "L" at once, listens as `user` (this user where
// none) once `may_listen` exists, and then makes `go_on`.
[[noreturn]] void listen_once_allowed(std::optional<uid_t> user, const std::string& may_listen,
                                      const std::string& go_on, int pipe) {
    listener_setup setup{user};
    setup.once = may_listen.c_str();
    listen_on_the_port(setup, pipe);
    make_file(go_on.c_str());
    for (;;) ::pause();
}

// Waits until `path` exists, or until the test tells the child to finish (`finish` closed); only
// system calls, as after a fork. Nothing tells a process when another one makes a file: it looks
// every millisecond.
void wait_for_file_or_finish(const char* path, int finish) {
    pollfd told{finish, POLLIN, 0};
    while (access(path, F_OK) != 0) {
        if (poll(&told, 1, 1) > 0) return;
    }
}

// The child for the user's own converter that comes to listen as the run connects and is slow to
// accept: as `user` (root where none), listens once `may_listen` exists and makes `go_on`; accepts
// the connection only `accept_after` once it has come, stops listening, and serves it as listen_as
// does.
[[noreturn]] void listen_late_and_accept_slowly(std::optional<uid_t> user, const std::string& may_listen,
                                                const std::string& go_on, std::chrono::milliseconds accept_after,
                                                int pipe) {
    listener_setup setup{user};
    setup.once = may_listen.c_str();
    const int listener = listen_on_the_port(setup, pipe);
    make_file(go_on.c_str());
    pollfd waiting{listener, POLLIN, 0};
    while (poll(&waiting, 1, -1) < 0 && errno == EINTR) {
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(accept_after);
    const timespec slow{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(accept_after - seconds).count())};
    nanosleep(&slow, nullptr);
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) _exit(1);
    close(listener);
    report(pipe, "R", 1);
    serve(connection, pipe);
}

// The child for the user's own converter with no room for the run's connection: listens as this
// user with one place only, takes that place with a connection of its own, and reports "L" once
// that connection is made (making `filler_made`, where given, first); once `give_way` exists,
// stops listening and makes `given`. Holds the port until then, or until told to finish.
[[noreturn]] void hold_the_port_full(const std::string& give_way, const std::string& given, int pipe, int finish,
                                     const char* filler_made = nullptr) {
    const int yes = 1;
    const sockaddr_in port = converters_port();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(listener, reinterpret_cast<const sockaddr*>(&port), sizeof port) != 0 || listen(listener, 0) != 0 ||
        connect(filler, reinterpret_cast<const sockaddr*>(&port), sizeof port) != 0) {
        report_failure(pipe, "listening with no room");
        _exit(0);
    }
    if (filler_made != nullptr) make_file(filler_made);
    report(pipe, "L", 1);
    alarm(120);
    wait_for_file_or_finish(give_way.c_str(), finish);
    close(filler);
    close(listener);
    make_file(given.c_str());
    for (;;) ::pause();
}

// The local port of a connection on its way to 127.0.0.1:8086 whose first SYN went unanswered (still
// in SYN_SENT), from /proc/net/tcp; 0 where there is none. Only system calls and the C library's
// scanning, as after a fork.
std::uint16_t port_waiting_for_the_converter() {
    char table[65536];
    const int file = open("/proc/net/tcp", O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    const ssize_t size = read(file, table, sizeof table - 1);
    close(file);
    if (size <= 0) return 0;
    table[size] = '\0';
    for (const char* line = std::strchr(table, '\n'); line != nullptr; line = std::strchr(line + 1, '\n')) {
        unsigned local_address = 0;
        unsigned local_port = 0;
        unsigned remote_address = 0;
        unsigned remote_port = 0;
        unsigned state = 0;
        if (std::sscanf(line + 1, "%*d: %8X:%4X %8X:%4X %2X", &local_address, &local_port, &remote_address,
                        &remote_port, &state) == 5 &&
            remote_port == 8086 && state == 2) {
            return static_cast<std::uint16_t>(local_port);
        }
    }
    return 0;
}

// The child for another user's program that opens the run's connection itself, from a socket bound
// to the converter's port that never listens, while the run's first SYN goes unanswered: both ends
// open it at the same time. Binds as another user and reports "L"; once `filler_made` exists (the
// user's converter has no room left: no connection but the run's waits for it any more), looks for
// the run's waiting connection, opens it, sends `answer`, closes at once, makes `go_on` and reports
// "C". Reports why where it cannot.
[[noreturn]] void open_the_runs_connection(const std::string& answer, const std::string& filler_made,
                                           const std::string& go_on, int pipe, int finish) {
    become_another_user(pipe);
    const int yes = 1;
    const sockaddr_in port = converters_port();
    const int opener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (setsockopt(opener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(opener, reinterpret_cast<const sockaddr*>(&port), sizeof port) != 0) {
        report_failure(pipe, "binding the port");
        _exit(0);
    }
    report(pipe, "L", 1);
    alarm(120);
    wait_for_file_or_finish(filler_made.c_str(), finish);
    pollfd told{finish, POLLIN, 0};
    std::uint16_t waiting = 0;
    while (waiting == 0 && poll(&told, 1, 0) == 0) waiting = port_waiting_for_the_converter();
    if (waiting == 0) _exit(0);
    sockaddr_in run{};
    run.sin_family = AF_INET;
    run.sin_port = htons(waiting);
    run.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(opener, reinterpret_cast<const sockaddr*>(&run), sizeof run) != 0) {
        report_failure(pipe, "opening the run's connection");
        _exit(0);
    }
    if (write(opener, answer.data(), answer.size()) < 0) {
        report_failure(pipe, "answering on the run's connection");
        _exit(0);
    }
    close(opener);
    make_file(go_on.c_str());
    report(pipe, "C", 1);
    _exit(0);
}

// The child for another user's program that reaches the user's converter before the run does: as
// another user, reports "L", connects as soon as the converter listens and sends `request`; then,
// unless it is to go at once, reports what comes back and how the connection ends. Last it makes
// `go_on`, which lets the run connect.
[[noreturn]] void reach_the_converter_first(const std::string& request, bool go_at_once, const std::string& go_on,
                                            int pipe) {
    become_another_user(pipe);
    report(pipe, "L", 1);
    alarm(120);
    const sockaddr_in converter = converters_port();
    int connection = -1;
    const timespec pause{0, 1000000};
    while (connection < 0) {
        connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(connection, reinterpret_cast<const sockaddr*>(&converter), sizeof converter) == 0) break;
        close(connection);
        connection = -1;
        nanosleep(&pause, nullptr);
    }
    // The converter may have reset the connection already: that is what is reported then.
    static_cast<void>(send(connection, request.data(), request.size(), MSG_NOSIGNAL));
    if (go_at_once) close(connection);
    while (!go_at_once) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 10000) == 0) break;
        if (!report_what_arrived(connection, pipe)) break;
    }
    const int created = open(go_on.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (created >= 0) close(created);
    _exit(0);
}

// The child for another user's program that reaches the user's converter `clients` times (at most
// 8) before the run does, each time keeping its connection open and sending nothing: as another user,
// reports "L", connects as soon as the converter listens, then reports how the converter ended each
// connection ("|open" for one it kept for 10 s). Last it makes `go_on`, which lets the run connect.
[[noreturn]] void reach_the_converter_first_again_and_again(int clients, const std::string& go_on, int pipe) {
    become_another_user(pipe);
    report(pipe, "L", 1);
    alarm(120);
    const sockaddr_in converter = converters_port();
    int connections[8];
    int made = 0;
    const timespec pause{0, 1000000};
    while (made < clients && made < 8) {
        const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(connection, reinterpret_cast<const sockaddr*>(&converter), sizeof converter) == 0) {
            connections[made++] = connection;
            continue;
        }
        close(connection);
        nanosleep(&pause, nullptr);
    }
    for (int i = 0; i < made; ++i) {
        pollfd readable{connections[i], POLLIN, 0};
        if (poll(&readable, 1, 10000) <= 0 || report_what_arrived(connections[i], pipe)) report(pipe, "|open", 5);
    }
    make_file(go_on.c_str());
    _exit(0);
}

// Everything a child listener reported, once it has ended.
class foreign_listener {
public:
    // `child` runs in a child process that reports to the test through its first descriptor and
    // is told to finish by the end of its second.
    explicit foreign_listener(const std::function<void(int, int)>& child) {
        int reports[2];
        int finish[2];
        if (pipe2(reports, O_CLOEXEC) != 0 || pipe2(finish, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        child_ = fork();
        if (child_ == 0) {
            close(reports[0]);
            close(finish[1]);
            child(reports[1], finish[0]);
            _exit(0);
        }
        close(reports[1]);
        close(finish[0]);
        pipe_ = reports[0];
        finish_ = finish[1];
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
        if (finish_ >= 0) close(finish_);
    }
    foreign_listener(const foreign_listener&) = delete;
    foreign_listener& operator=(const foreign_listener&) = delete;

    bool listening() const { return listening_; }
    // Why not; starts with "S" where the test is to be skipped.
    const std::string& failure() const { return failure_; }

    // What the child reported, once it has ended: for listen_as, "R", the bytes received and
    // "|reset" or "|closed" once a connection came. Tells the child to finish first.
    std::string reported() {
        close(finish_);
        finish_ = -1;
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
    int finish_ = -1;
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
    listener_kind kind = listener_kind::plain;
    // Where the tables cannot be read, only the kernel's answers over netlink are left.
    bool without_proc_net = false;
    // The CLI runs as `another_user`, and "this user" is that user: the system lists what is
    // nobody's with uid 0, which is then not this user's.
    bool cli_not_root = false;
    // A kernel without IPv6 has no IPv6 table: the IPv4 one is all there is to read.
    bool without_ipv6_table = false;
};

class port_held_by_a_program : public e2e_table_test<owner_case> {};

// The user's own converter hands over to the program already on the port and ends, as a
// single-instance desktop program does.
TEST_P(port_held_by_a_program, gets_the_request_only_if_it_is_this_users) {
    if (windows_target()) GTEST_SKIP() << "Wine does not tell who holds a connection";
    const auto& row = GetParam();
    const std::optional<uid_t> cli_user = row.cli_not_root ? std::optional<uid_t>(another_user) : std::nullopt;
    if (cli_user) {
        const std::string why = box.cannot_hand_over_to(*cli_user);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const listener_setup setup{row.of_another_user ? std::optional<uid_t>(another_user) : cli_user, row.dual_stack,
                               row.kind};
    foreign_listener listener([&](int pipe, int finish) { listen_as(setup, pipe, finish); });
    if (!listener.listening() && listener.failure().rfind("S", 0) == 0) GTEST_SKIP() << listener.failure().substr(1);
    ASSERT_TRUE(listener.listening()) << listener.failure();
    cli_run_options options;
    options.scenario = "exit 0\n";
    options.user = cli_user;
    if (row.without_socket_diagnostics) options.environment = box.preloading_faults("VEK_PRELOAD_NO_SOCKET_DIAG", "1");
    if (row.without_proc_net) options.environment = box.preloading_faults("VEK_PRELOAD_NO_PROC_NET", "1");
    if (row.without_ipv6_table) options.environment.emplace_back("VEK_PRELOAD_NO_IPV6", "1");
    const auto cli = box.install();
    if (cli_user) box.hand_over_to(*cli_user);
    const auto result = box.run(cli, {"in.txt"}, options);
    const std::string received = listener.reported();
    if (row.of_another_user) {
        EXPECT_TRUE(has_outcome(
            result, {"", "Error: 127.0.0.1:8086 is held by a program of another user; nothing was sent\n", 1}));
        // Reset: nothing of the run is to be taken as sent. A connection on which nothing came
        // is never handed over where the accept is deferred.
        const std::string seen = row.kind == listener_kind::deferring_accept ? "" : "R|reset";
        EXPECT_EQ(printable(received), printable(seen)) << "bytes reached the other user's program";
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
                                         owner_case{"this_users_listener_found_in_the_tables", false, false, true},
                                         owner_case{"another_users_listener_deferring_accept", true, false, false,
                                                    listener_kind::deferring_accept},
                                         // The tables list the waiting connection with its listener's
                                         // uid, but no inode: the listener's own row decides.
                                         owner_case{"another_users_listener_deferring_accept_found_in_the_tables", true,
                                                    false, true, listener_kind::deferring_accept},
                                         owner_case{"non_root_users_own_listener_deferring_accept", false, false, false,
                                                    listener_kind::deferring_accept, false, true},
                                         owner_case{"another_users_listener_bound_to_loopback", true, false, false,
                                                    listener_kind::bound_to_loopback},
                                         owner_case{"another_users_listener_bound_to_loopback_tables_unreadable", true,
                                                    false, false, listener_kind::bound_to_loopback, true},
                                         owner_case{"this_users_listener_in_the_tables_of_a_kernel_without_ipv6", false,
                                                    false, true, listener_kind::plain, false, false, true},
                                         owner_case{"another_users_listener_in_the_tables_of_a_kernel_without_ipv6",
                                                    true, false, true, listener_kind::plain, false, false, true}),
                         row_name{});

// A user whom the cases run as, the victim of another user's program, where it is not root.
constexpr std::uint32_t ordinary_user = 61234;

struct late_converter_case {
    std::string name;
    friend void PrintTo(const late_converter_case& row, std::ostream* os) { *os << row.name; }
    std::optional<std::uint32_t> victim;  // the user who runs the CLI and the converter; none: root
    // Another user's listener on [::] that takes IPv6 only, where the kernel cannot be asked over
    // netlink: its tables do not say that the listener never takes a connection to 127.0.0.1.
    bool beside_an_ipv6_only_listener_without_socket_diagnostics;
};

class converter_listening_as_the_run_connects : public e2e_table_test<late_converter_case> {};

// The user's own converter comes to listen after the run has looked at the port and before it
// connects (the fault library holds the connection attempt), and accepts 300 ms after the
// connection comes: not accepted yet when the run asks who took it, the connection waits at the
// user's own listener, and the run converts.
TEST_P(converter_listening_as_the_run_connects, is_used_however_late_it_accepts) {
    if (windows_target()) GTEST_SKIP() << "Wine does not tell who holds a connection";
    const auto& row = GetParam();
    const bool neighbour_listens = row.beside_an_ipv6_only_listener_without_socket_diagnostics;
    for (const auto user :
         {neighbour_listens ? std::optional<std::uint32_t>(another_user) : std::nullopt, row.victim}) {
        if (!user) continue;
        const std::string why = box.cannot_hand_over_to(*user);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const auto cli = box.install();
    if (row.victim) box.hand_over_to(*row.victim);
    std::optional<foreign_listener> neighbour;
    if (neighbour_listens) {
        const listener_setup ipv6_only{another_user, false, listener_kind::ipv6_only};
        neighbour.emplace([&](int pipe, int finish) { listen_as(ipv6_only, pipe, finish); });
        if (!neighbour->listening() && neighbour->failure().rfind("S", 0) == 0)
            GTEST_SKIP() << neighbour->failure().substr(1);
        ASSERT_TRUE(neighbour->listening()) << neighbour->failure();
    }
    const std::string may_connect = (box.directory() / "run-may-connect").string();
    const std::optional<uid_t> converter_user = row.victim ? std::optional<uid_t>(*row.victim) : std::nullopt;
    foreign_listener converter([&](int pipe, int) {
        listen_late_and_accept_slowly(converter_user, may_connect + ".asked", may_connect,
                                      std::chrono::milliseconds(300), pipe);
    });
    ASSERT_TRUE(converter.listening()) << converter.failure();
    cli_run_options options;
    // The converter the run starts never listens: the one above stands in for it.
    options.scenario = "pause 30000\n";
    options.user = row.victim;
    options.environment = box.preloading_faults("VEK_PRELOAD_HOLD_CONNECT", may_connect);
    if (neighbour_listens) options.environment.emplace_back("VEK_PRELOAD_NO_SOCKET_DIAG", "1");
    const auto result = box.run(cli, {"in.txt"}, options);
    EXPECT_TRUE(has_outcome(result, {"", "", 0}));
    EXPECT_EQ(printable(converter.reported()), printable("R@VEK@in.txt|reset"));
    if (neighbour) EXPECT_EQ(printable(neighbour->reported()), printable("")) << "the neighbour was reached";
    end_all_descendants(std::chrono::milliseconds(0));
}

INSTANTIATE_TEST_SUITE_P(
    rows, converter_listening_as_the_run_connects,
    testing::Values(late_converter_case{"root", std::nullopt, false},
                    late_converter_case{"an_ordinary_user", ordinary_user, false},
                    late_converter_case{"root_beside_an_ipv6_only_listener_without_socket_diagnostics", std::nullopt,
                                        true},
                    late_converter_case{"an_ordinary_user_beside_an_ipv6_only_listener_without_socket_diagnostics",
                                        ordinary_user, true}),
    row_name{});

// Cases that meet a program of another user on the port: Linux only, where this process can start
// programs as that user, who can reach the case directory.
class another_users_program : public e2e_test {
protected:
    void SetUp() override {
        if (windows_target()) GTEST_SKIP() << "Wine does not tell who holds a socket";
        const std::string why = box.cannot_hand_over_to(another_user);
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

const std::string refused_line = "Error: 127.0.0.1:8086 is held by a program of another user; nothing was sent\n";

// Holds the run's question of who took its connection until `go_on` exists.
std::vector<std::pair<std::string, std::string>> holding_the_owner_question(sandbox& box, const std::string& go_on) {
    auto environment = box.preloading_faults("VEK_PRELOAD_HOLD_SOCKET_DIAG", go_on);
    environment.emplace_back("VEK_PRELOAD_HOLD_SOCKET_DIAG_AFTER", "connect");
    return environment;
}

// How long a run may take to end after its last line, its converter still running: what a run
// takes to end, where nothing is left to wait for.
std::chrono::milliseconds end_without_waiting() {
    return sanitized_build() ? reaction_limit() : std::chrono::milliseconds(1000);
}

// Whether the run ended within `limit` of its last line on standard error.
testing::AssertionResult ended_after_its_last_line_within(const run_result& result, std::chrono::milliseconds limit) {
    if (result.err.lines().empty()) return testing::AssertionFailure() << "no line\n" << summary(result);
    if (milliseconds_between(result.err.lines().back().arrived, result.ended) < limit.count())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the run was held up after its last line\n" << summary(result);
}

// A converter that answers and closes at once leaves only what the system keeps of a closed
// connection, which is nobody's: the run, whose own converter it was, goes on with the completion.
TEST_F(another_users_program, converter_gone_before_the_owner_is_asked_is_not_another_users) {
    const std::string go_on = (box.directory() / "owner-may-be-asked").string();
    foreign_listener listener(
        [&](int pipe, int) { answer_and_go_as({another_user}, completion, go_on.c_str(), pipe); });
    ASSERT_TRUE(listener.listening()) << listener.failure();
    cli_run_options options;
    options.scenario = "exit 0\n";
    options.user = another_user;
    options.environment = holding_the_owner_question(box, go_on);
    const auto cli = box.install();
    box.hand_over_to(another_user);
    const auto result = box.run(cli, {"in.txt"}, options);
    EXPECT_TRUE(has_outcome(result, {"", "", 0}));
    EXPECT_EQ(printable(listener.reported()), printable("RC"));
}

// Another user's program that answers with a completion of its own and goes away with its listener
// before the run looks: what the run saw listening when it connected is that program's, so the run
// is refused, and nothing of what came is shown. A refused run ends at once, though a listener of
// the user's own has come to the port by then and the run's converter runs on.
TEST_F(another_users_program, a_made_up_completion_from_a_program_gone_with_its_listener_is_refused) {
    const std::string gone = (box.directory() / "program-gone").string();
    const std::string go_on = (box.directory() / "owner-may-be-asked").string();
    const std::string made_up = "@VEK@@STATUS@converted@VEK_END@" + completion;
    foreign_listener program([&](int pipe, int) { answer_and_go_as({another_user}, made_up, gone.c_str(), pipe); });
    ASSERT_TRUE(program.listening()) << program.failure();
    foreign_listener own([&](int pipe, int) { listen_once_allowed(std::nullopt, gone, go_on, pipe); });
    ASSERT_TRUE(own.listening()) << own.failure();
    cli_run_options options;
    options.scenario = "pause 30000\n";
    options.environment = holding_the_owner_question(box, go_on);
    const auto cli = box.install();
    box.hand_over_to(another_user);
    const auto result = box.run(cli, {"in.txt"}, options);
    ASSERT_TRUE(has_outcome(result, {"", refused_line, 1}));
    EXPECT_EQ(printable(program.reported()), printable("RC"));
    EXPECT_TRUE(ended_after_its_last_line_within(result, end_without_waiting()));
    end_all_descendants(std::chrono::milliseconds(0));
}

// Another user's program comes to listen just after the run has looked at the port, before it
// connects (the fault library holds the connection attempt), and takes the connection without
// accepting it: nothing was seen listening where the connection went, and what listens there now
// is that program's, so the run is refused.
TEST_F(another_users_program, a_program_that_came_after_the_run_looked_and_listens_on_is_refused) {
    const std::string may_connect = (box.directory() / "run-may-connect").string();
    foreign_listener program(
        [&](int pipe, int) { listen_once_allowed(another_user, may_connect + ".asked", may_connect, pipe); });
    ASSERT_TRUE(program.listening()) << program.failure();
    cli_run_options options;
    options.scenario = "pause 30000\n";
    options.environment = box.preloading_faults("VEK_PRELOAD_HOLD_CONNECT", may_connect);
    const auto cli = box.install();
    box.hand_over_to(another_user);
    const auto result = box.run(cli, {"in.txt"}, options);
    ASSERT_TRUE(fs::exists(may_connect)) << "the program never came\n" << summary(result);
    EXPECT_TRUE(has_outcome(result, {"", refused_line, 1}));
    end_all_descendants(std::chrono::milliseconds(0));
}

// The same program answers with a completion of its own and is gone, listener and all, before the
// run looks at its connection: nothing was seen where the connection went, and nothing is there
// now. Such a connection was taken unseen, never by the user's converter, which reads the request
// before it answers, and the run is refused: whether the program closed the connection in order or
// reset it, so that not even the run's own end is listed any more.
TEST_F(another_users_program, a_made_up_completion_from_a_program_that_came_and_went_unseen_is_refused) {
    const std::string made_up = "@VEK@@STATUS@converted@VEK_END@" + completion;
    const auto cli = box.install();
    box.hand_over_to(another_user);
    for (const auto& way :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        // Named, not bound: a lambda of C++17 cannot capture a structured binding.
        const bool reset = way.first;
        const bool without_socket_diagnostics = way.second;
        SCOPED_TRACE(std::string(reset ? "reset" : "closed") +
                     (without_socket_diagnostics ? ", without socket diagnostics" : ""));
        const std::string run = std::to_string(reset) + std::to_string(without_socket_diagnostics);
        const std::string may_connect = (box.directory() / ("run-may-connect-" + run)).string();
        const std::string asked = may_connect + ".asked";
        const std::string gone = (box.directory() / ("program-gone-" + run)).string();
        listener_setup late{another_user};
        late.once = asked.c_str();
        foreign_listener program(
            [&](int pipe, int) { answer_and_go_as(late, made_up, gone.c_str(), pipe, may_connect.c_str(), reset); });
        ASSERT_TRUE(program.listening()) << program.failure();
        cli_run_options options;
        options.scenario = "pause 30000\n";
        options.environment = holding_the_owner_question(box, gone);
        options.environment.emplace_back("VEK_PRELOAD_HOLD_CONNECT", may_connect);
        if (without_socket_diagnostics) options.environment.emplace_back("VEK_PRELOAD_NO_SOCKET_DIAG", "1");
        const auto result = box.run(cli, {"in.txt"}, options);
        EXPECT_TRUE(has_outcome(result, {"", refused_line, 1}));
        EXPECT_EQ(printable(program.reported()), printable("RC"));
        end_all_descendants(std::chrono::milliseconds(0));
    }
}

// The child for another user's program that floods the converter's port: as another user, reports
// "L", then connects and closes at once, again and again, until the test ends it.
[[noreturn]] void flood_the_port(int pipe) {
    become_another_user(pipe);
    report(pipe, "L", 1);
    alarm(120);
    const sockaddr_in port = converters_port();
    const timespec pause{0, 1000000};
    for (;;) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int connected = connect(client, reinterpret_cast<const sockaddr*>(&port), sizeof port);
        const bool refused = connected != 0 && errno == ECONNREFUSED;
        close(client);
        if (refused) nanosleep(&pause, nullptr);
    }
}

// Clients turned away one after another, as fast as another user's program can make them, neither
// keep the stand-in waiting beyond its time nor flood the console it shares with the run.
TEST_F(another_users_program, clients_turned_away_without_end_keep_the_standin_to_its_time) {
    box.install();
    foreign_listener flood([&](int pipe, int) { flood_the_port(pipe); });
    if (!flood.listening() && flood.failure().rfind("S", 0) == 0) GTEST_SKIP() << flood.failure().substr(1);
    ASSERT_TRUE(flood.listening()) << flood.failure();
    const auto result = box.run_standin("accept-timeout 2000\naccept\n");
    EXPECT_EQ(result.exit_status, std::optional<int>(3)) << summary(result);
    EXPECT_LT(result.duration().count(), (std::chrono::milliseconds(2000) + reaction_limit()).count())
        << summary(result);
    const auto& lines = result.err.lines();
    ASSERT_FALSE(lines.empty());
    // The line names the cause: clients came, none of them the user's own.
    EXPECT_EQ(lines.back().text.rfind(
                  "VEK-Converter (stand-in): no client of this user's program connected within 2000 ms (", 0),
              0u)
        << summary(result);
    EXPECT_EQ(lines.back().text.substr(lines.back().text.size() - std::string(" others were turned away)").size()),
              " others were turned away)")
        << summary(result);
    EXPECT_LE(lines.size(), 4u) << summary(result);
}

// The child for another user's program that floods the converter's port from among `fillers`
// listeners of its own on `filler_port`, on addresses that take none of its connections (IPv6-only,
// on addresses no device has): each listing of the port's listeners, or each reading of the
// system's tables, costs the more. Reports "L" once they listen; as soon as the converter listens,
// connects `clients` times as fast as it can, closing each client at once, or keeping each open
// where `keep_clients` (queued at the converter until it turns them away); then makes `go_on` and
// waits to be ended.
[[noreturn]] void flood_among_listeners(int fillers, std::uint16_t filler_port, int clients, bool keep_clients,
                                        const std::string& go_on, int pipe) {
    become_another_user(pipe);
    rlimit descriptors{};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur = std::min<rlim_t>(descriptors.rlim_max, static_cast<rlim_t>(fillers + clients) + 64);
    setrlimit(RLIMIT_NOFILE, &descriptors);
    const int yes = 1;
    for (int filler = 0; filler < fillers; ++filler) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(filler_port);
        address.sin6_addr.s6_addr[0] = 0xfd;
        address.sin6_addr.s6_addr[14] = static_cast<unsigned char>(filler >> 8);
        address.sin6_addr.s6_addr[15] = static_cast<unsigned char>(filler);
        const int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0 || setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes) != 0 ||
            setsockopt(listener, IPPROTO_IPV6, IPV6_FREEBIND, &yes, sizeof yes) != 0 ||
            bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0) {
            report_failure(pipe, "Scannot listen on that many addresses here");
            _exit(0);
        }
    }
    report(pipe, "L", 1);
    alarm(120);
    const sockaddr_in port = converters_port();
    const timespec pause{0, 1000000};
    for (int made = 0; made < clients;) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = connect(client, reinterpret_cast<const sockaddr*>(&port), sizeof port) == 0;
        if (!connected || !keep_clients) close(client);
        if (connected) {
            ++made;
        } else {
            nanosleep(&pause, nullptr);
        }
    }
    make_file(go_on.c_str());
    for (;;) ::pause();
}

struct flood_case {
    std::string name;
    friend void PrintTo(const flood_case& row, std::ostream* os) { *os << row.name; }
    int fillers;
    std::uint16_t filler_port;
    int clients;
    bool keep_clients;
    // Where the kernel cannot be asked over netlink, the CLI and the stand-in read /proc/net's
    // tables, once for every client that waits together.
    bool without_socket_diagnostics;
};

class flood_of_clients : public e2e_table_test<flood_case> {};

// A flood of another user's clients queued ahead of the run's own, from among thousands of that
// user's sockets: each is turned away at a bounded cost (one look at its own connection, or one
// reading of the tables for all that wait together, never a listing of the port each), so the run's
// client is served within the stand-in's time and the run converts. (Fewer clients than the
// converter's queue holds: a flood that keeps it full leaves the run's first SYN unanswered, and
// such a run is refused.)
TEST_P(flood_of_clients, keeps_no_run_from_its_converter) {
    if (windows_target()) GTEST_SKIP() << "Wine does not tell who holds a connection";
    const std::string why = box.cannot_hand_over_to(another_user);
    if (!why.empty()) GTEST_SKIP() << why;
    const auto& row = GetParam();
    const auto cli = box.install();
    box.write_file("in.txt", "one\n");
    box.hand_over_to(another_user);
    const std::string go_on = (box.directory() / "run-may-connect").string();
    foreign_listener flood([&](int pipe, int) {
        flood_among_listeners(row.fillers, row.filler_port, row.clients, row.keep_clients, go_on, pipe);
    });
    if (!flood.listening() && flood.failure().rfind("S", 0) == 0) GTEST_SKIP() << flood.failure().substr(1);
    ASSERT_TRUE(flood.listening()) << flood.failure();
    cli_run_options options;
    options.environment = box.preloading_faults("VEK_PRELOAD_HOLD_CONNECT", go_on);
    if (row.without_socket_diagnostics) options.environment.emplace_back("VEK_PRELOAD_NO_SOCKET_DIAG", "1");
    const auto result = box.run(cli, {"in.txt", "out.txt"}, options);
    EXPECT_EQ(result.out.bytes(), "Converting in.txt to out.txt (LF)\nWrote 1 lines to out.txt\n") << summary(result);
    EXPECT_EQ(result.exit_status, std::optional<int>(0)) << summary(result);
    EXPECT_EQ(box.read_file("out.txt"), std::optional<std::string>("one\n"));
}

INSTANTIATE_TEST_SUITE_P(
    rows, flood_of_clients,
    testing::Values(flood_case{"clients_gone_at_once_among_listeners_on_the_port", 8000, 8086, 3000, false, false},
                    flood_case{"clients_kept_waiting_among_sockets_elsewhere_without_socket_diagnostics", 15000, 8087,
                               400, true, true}),
    row_name{});

class made_up_completion : public testing::TestWithParam<std::optional<std::uint32_t>> {
protected:
    sandbox box;
};

// The run's first SYN goes unanswered (its converter has no room for it), and another user's program
// comes to listen before the system sends it again: the connection it takes then was made late, so
// the listeners seen before connecting do not speak for it, and the run is refused.
TEST_F(another_users_program, a_connection_made_late_is_refused_unless_its_owner_is_named) {
    const auto cli = box.install();
    box.hand_over_to(another_user);
    const fs::path give_way = box.directory() / "converter-may-give-way";
    const std::string given = (box.directory() / "converter-gave-way").string();
    foreign_listener own([&](int pipe, int finish) { hold_the_port_full(give_way.string(), given, pipe, finish); });
    ASSERT_TRUE(own.listening()) << own.failure();
    listener_setup late{another_user, false, listener_kind::deferring_accept};
    late.once = given.c_str();
    foreign_listener neighbour([&](int pipe, int finish) { listen_as(late, pipe, finish); });
    ASSERT_TRUE(neighbour.listening()) << neighbour.failure();
    cli_run_options options;
    options.scenario = "pause 30000\n";
    options.trigger = {
        run_trigger::after::condition, {}, [] { return port_waiting_for_the_converter() != 0; }, give_way};
    const auto result = box.run(cli, {"in.txt"}, options);
    EXPECT_TRUE(result.triggered) << "the run's connection never waited";
    EXPECT_TRUE(has_outcome(result, {"", refused_line, 1}));
    EXPECT_EQ(printable(neighbour.reported()), printable("")) << "bytes reached the other user's program";
    end_all_descendants(std::chrono::milliseconds(0));
}

// Another user's program opens the run's connection itself while the run's first SYN goes unanswered,
// from a socket bound to the converter's port that never listens, answers with a completion and is
// gone before the run looks: no listener took that connection, and the run is refused.
TEST_F(another_users_program, a_connection_opened_by_the_other_end_at_the_same_time_is_refused) {
    const auto cli = box.install();
    box.hand_over_to(another_user);
    const std::string go_on = (box.directory() / "owner-may-be-asked").string();
    const std::string filler_made = (box.directory() / "converter-full").string();
    const std::string made_up = "@VEK@@STATUS@converted@VEK_END@" + completion;
    // Bound before the converter listens, as a socket that shares the port may be.
    foreign_listener opener(
        [&](int pipe, int finish) { open_the_runs_connection(made_up, filler_made, go_on, pipe, finish); });
    if (!opener.listening() && opener.failure().rfind("S", 0) == 0) GTEST_SKIP() << opener.failure().substr(1);
    ASSERT_TRUE(opener.listening()) << opener.failure();
    const std::string never = (box.directory() / "never").string();
    foreign_listener own(
        [&](int pipe, int finish) { hold_the_port_full(never, never, pipe, finish, filler_made.c_str()); });
    ASSERT_TRUE(own.listening()) << own.failure();
    cli_run_options options;
    options.scenario = "pause 30000\n";
    options.environment = holding_the_owner_question(box, go_on);
    const auto result = box.run(cli, {"in.txt"}, options);
    EXPECT_TRUE(has_outcome(result, {"", refused_line, 1}));
    EXPECT_EQ(printable(opener.reported()), printable("C"));
    end_all_descendants(std::chrono::milliseconds(0));
}

// The same as it happens, without holding the run, for a run of root and of an ordinary user: the
// program goes as fast as it can, and the run looks whenever it comes to. However the two meet,
// the run is refused.
TEST_P(made_up_completion, is_never_taken_for_a_conversion) {
    if (windows_target()) GTEST_SKIP() << "Wine does not tell who holds a connection";
    const std::optional<std::uint32_t> victim = GetParam();
    for (const std::uint32_t user : {another_user, victim.value_or(another_user)}) {
        const std::string why = cannot_run_as(user);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const std::string made_up = "@VEK@@STATUS@converted@VEK_END@" + completion;
    const auto cli = box.install();
    if (victim) {
        const std::string why = box.cannot_hand_over_to(*victim);
        if (!why.empty()) GTEST_SKIP() << why;
        box.hand_over_to(*victim);
    }
    cli_run_options options;
    options.scenario = "exit 0\n";
    options.user = victim;
    for (int attempt = 0; attempt < 16; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        foreign_listener program([&](int pipe, int) { answer_and_go_as({another_user}, made_up, nullptr, pipe); });
        ASSERT_TRUE(program.listening()) << program.failure();
        const auto result = box.run(cli, {"in.txt"}, options);
        ASSERT_TRUE(has_outcome(result, {"", refused_line, 1}));
        // Where the run looked first, it reset the connection before the program could answer.
        const std::string reported = program.reported();
        EXPECT_TRUE(reported == "R" || reported == "RC") << printable(reported);
    }
}

INSTANTIATE_TEST_SUITE_P(runs_of, made_up_completion,
                         testing::Values(std::nullopt, std::optional<std::uint32_t>(ordinary_user)),
                         [](const testing::TestParamInfo<std::optional<std::uint32_t>>& info) {
                             return std::string(info.param ? "an_ordinary_user" : "root");
                         });

// Another user's listener on an address that the run never connects to did not take its
// connection: the run's own converter, which answered and closed at once, is not blamed on it.
TEST_F(another_users_program, another_users_listener_elsewhere_is_not_blamed_for_the_runs_converter) {
    listener_setup elsewhere{another_user};
    elsewhere.address = "127.0.0.2";
    foreign_listener neighbour([&](int pipe, int finish) { listen_as(elsewhere, pipe, finish); });
    if (!neighbour.listening() && neighbour.failure().rfind("S", 0) == 0) GTEST_SKIP() << neighbour.failure().substr(1);
    ASSERT_TRUE(neighbour.listening()) << neighbour.failure();
    const std::string go_on = (box.directory() / "owner-may-be-asked").string();
    foreign_listener converter(
        [&](int pipe, int) { answer_and_go_as({std::nullopt}, completion, go_on.c_str(), pipe); });
    ASSERT_TRUE(converter.listening()) << converter.failure();
    cli_run_options options;
    options.scenario = "exit 0\n";
    options.environment = holding_the_owner_question(box, go_on);
    const auto result = box.run(box.install(), {"in.txt"}, options);
    EXPECT_TRUE(has_outcome(result, {"", "", 0}));
    EXPECT_EQ(printable(converter.reported()), printable("RC"));
    EXPECT_EQ(printable(neighbour.reported()), printable("")) << "the neighbour was reached";
}

// The child for another user's program that listens on the port and never accepts: a connection to
// it waits there, nobody's, and it goes on listening after the run has reset that connection.
[[noreturn]] void listen_on(int pipe) {
    listen_on_the_port({another_user}, pipe);
    for (;;) ::pause();
}

// A refused run has no converter of its own on the port to wait for, though its converter's
// command runs on and the other user's program goes on listening.
TEST_F(another_users_program, a_refused_run_ends_at_once_though_its_converter_runs_on) {
    foreign_listener listener([&](int pipe, int) { listen_on(pipe); });
    ASSERT_TRUE(listener.listening()) << listener.failure();
    cli_run_options options;
    options.scenario = "pause 30000\n";
    const auto result = box.run(box.install(), {"in.txt"}, options);
    ASSERT_TRUE(has_outcome(result, {"", refused_line, 1}));
    EXPECT_TRUE(ended_after_its_last_line_within(result, end_without_waiting()));
    end_all_descendants(std::chrono::milliseconds(0));
}

// Only the run's own converter is a reason to keep the turn at the end: another user's program
// that listens on the port once the run's converter no longer does ends the run at once, though the
// converter's command runs on.
TEST_F(another_users_program, a_finished_run_next_to_another_users_listener_ends_at_once) {
    const fs::path may_listen = box.directory() / "neighbour-may-listen";
    const std::string go_on = (box.directory() / "port-may-be-looked-at").string();
    foreign_listener neighbour(
        [&](int pipe, int) { listen_once_allowed(another_user, may_listen.string(), go_on, pipe); });
    ASSERT_TRUE(neighbour.listening()) << neighbour.failure();
    cli_run_options options;
    // The converter stops listening once it has accepted; the neighbour listens from then on, and
    // the run looks at the port at its end only once the neighbour does.
    options.scenario = "accept\nsay accepted\ncomplete\npause 30000\n";
    options.trigger = {run_trigger::after::stderr_line, "accepted", {}, may_listen};
    options.environment = box.preloading_faults("VEK_PRELOAD_HOLD_SOCKET_DIAG", go_on);
    options.environment.emplace_back("VEK_PRELOAD_HOLD_SOCKET_DIAG_AFTER", "close");
    const auto cli = box.install();
    box.hand_over_to(another_user);
    const auto result = box.run(cli, {"in.txt"}, options);
    ASSERT_TRUE(has_outcome(result, {"", "accepted\n", 0}));
    EXPECT_TRUE(fs::exists(go_on)) << "the neighbour never listened";
    EXPECT_TRUE(ended_after_its_last_line_within(result, end_without_waiting() + std::chrono::milliseconds(1000)));
    end_all_descendants(std::chrono::milliseconds(0));
}

// The other user's program accepts the connection and closes its listener while the run looks at
// who took it (not accepted yet, so nobody's): the connection is that program's.
TEST_F(another_users_program, a_connection_taken_while_the_run_looks_is_its_takers) {
    const std::string go_on = (box.directory() / "owner-may-be-asked").string();
    foreign_listener listener([&](int pipe, int) { accept_while_the_run_looks(go_on, pipe); });
    if (!listener.listening() && listener.failure().rfind("S", 0) == 0) GTEST_SKIP() << listener.failure().substr(1);
    ASSERT_TRUE(listener.listening()) << listener.failure();
    cli_run_options options;
    options.scenario = "exit 0\n";
    options.environment = holding_the_owner_question(box, go_on);
    const auto cli = box.install();
    // The other user's program and the run meet through files in the case directory.
    box.hand_over_to(another_user);
    const auto result = box.run(cli, {"in.txt"}, options);
    EXPECT_TRUE(has_outcome(result, {"", refused_line, 1}));
    EXPECT_EQ(printable(listener.reported()), printable("R|reset")) << "bytes reached the other user's program";
}

// The converter reads and writes files with its user's rights: a program of another user that
// reaches it in the second before the run does must get nothing done. The stand-in turns it away
// and serves the run.
TEST_F(another_users_program, a_program_of_another_user_that_reaches_the_converter_first_gets_nothing) {
    const auto cli = box.install();
    box.write_file("in.txt", "a\n");
    box.hand_over_to(another_user);
    for (const bool without_socket_diagnostics : {false, true}) {
        SCOPED_TRACE(without_socket_diagnostics ? "without socket diagnostics" : "with socket diagnostics");
        const std::string go_on =
            (box.directory() / ("run-may-connect-" + std::to_string(without_socket_diagnostics))).string();
        foreign_listener intruder(
            [&](int pipe, int) { reach_the_converter_first("@VEK@in.txt|||stolen.txt", false, go_on, pipe); });
        if (!intruder.listening() && intruder.failure().rfind("S", 0) == 0)
            GTEST_SKIP() << intruder.failure().substr(1);
        ASSERT_TRUE(intruder.listening()) << intruder.failure();
        cli_run_options options;
        options.environment = box.preloading_faults("VEK_PRELOAD_HOLD_CONNECT", go_on);
        // The converter the run starts inherits the preloading: neither can ask the kernel then.
        if (without_socket_diagnostics) options.environment.emplace_back("VEK_PRELOAD_NO_SOCKET_DIAG", "1");
        const auto result = box.run(cli, {"in.txt", "out.txt"}, options);
        EXPECT_TRUE(has_outcome(
            result, {"Converting in.txt to out.txt (LF)\nWrote 1 lines to out.txt\n",
                     "VEK-Converter (stand-in): turned away a client of another user; nothing was done for it\n", 0}));
        // Turned away at once: a reset, or, where the request's send met the reset first, an end.
        const std::string reported = intruder.reported();
        EXPECT_TRUE(reported == "|reset" || reported == "|closed")
            << "the other user's program got " << printable(reported);
        EXPECT_FALSE(box.read_file("stolen.txt")) << "the converter worked for the other user";
    }
}

// A port of the case's own network, free for the clients below to bind.
constexpr std::uint16_t client_port = 40123;

// Connects `socket`, bound to 127.0.0.1:client_port, to the converter as soon as it listens; false
// where it cannot be bound or made. Only system calls, as after a fork.
int connect_from_the_client_port() {
    const sockaddr_in converter = converters_port();
    sockaddr_in from = converters_port();
    from.sin_port = htons(client_port);
    const int yes = 1;
    const timespec pause{0, 1000000};
    for (;;) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0 || setsockopt(client, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
            bind(client, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
            return -1;
        if (connect(client, reinterpret_cast<const sockaddr*>(&converter), sizeof converter) == 0) return client;
        close(client);
        nanosleep(&pause, nullptr);
    }
}

// The child for another user's program that sends the converter a request from the client port and
// resets its connection once the converter has taken it in and begins to ask who the client is
// (the fault library holds the converter's question and makes `held`.asked); then makes `reset`.
[[noreturn]] void send_and_reset_before_the_look(const std::string& request, const std::string& held,
                                                 const std::string& reset, int pipe) {
    become_another_user(pipe);
    report(pipe, "L", 1);
    alarm(120);
    const int client = connect_from_the_client_port();
    if (client < 0) {
        report_failure(pipe, "binding the client port");
        _exit(0);
    }
    if (write(client, request.data(), request.size()) < 0) _exit(1);
    wait_for_file((held + ".asked").c_str());
    const linger at_once{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    close(client);
    make_file(reset.c_str());
    _exit(0);
}

// The child for a run of the converter's own user that connects from the same client port once
// the connection before it there was reset, sends `request` and lets the converter ask (makes
// `held`); then reads to the end of the connection.
[[noreturn]] void connect_where_the_reset_one_was(const std::string& request, const std::string& reset,
                                                  const std::string& held, int pipe) {
    report(pipe, "L", 1);
    alarm(120);
    wait_for_file(reset.c_str());
    const int client = connect_from_the_client_port();
    if (client < 0) {
        report_failure(pipe, "binding the client port");
        _exit(0);
    }
    if (write(client, request.data(), request.size()) < 0) _exit(1);
    make_file(held.c_str());
    char answer[4096];
    while (read(client, answer, sizeof answer) > 0) {
    }
    _exit(0);
}

// Another user's program sends its request and resets its connection in the moment before the
// converter looks at who the client is, and a run of the converter's own user connects from the
// very same ends meanwhile: what is listed there is that run's socket, but the connection it took
// in is another, reset. Nothing of the reset one's request is done; the run's own is.
TEST_F(another_users_program, a_client_reset_before_the_converter_looks_lends_it_no_owner) {
    box.install();
    box.hand_over_to(another_user);
    const std::string held = (box.directory() / "question-may-be-asked").string();
    const std::string reset = (box.directory() / "client-reset").string();
    foreign_listener intruder([&](int pipe, int) { send_and_reset_before_the_look("@VEK@stolen", held, reset, pipe); });
    ASSERT_TRUE(intruder.listening()) << intruder.failure();
    foreign_listener run([&](int pipe, int) { connect_where_the_reset_one_was("@VEK@mine", reset, held, pipe); });
    ASSERT_TRUE(run.listening()) << run.failure();
    auto environment = box.preloading_faults("VEK_PRELOAD_HOLD_SOCKET_DIAG", held);
    environment.emplace_back("VEK_STANDIN_RECORD", box.request_record_path().string());
    const auto result = box.run_standin("accept\ncomplete\nreset\n", environment);
    EXPECT_EQ(printable(intruder.reported()), printable("")) << summary(result);
    EXPECT_EQ(printable(run.reported()), printable("")) << summary(result);
    EXPECT_EQ(box.recorded_request(), std::optional<std::string>("@VEK@mine")) << summary(result);
    EXPECT_EQ(result.err.bytes(),
              "VEK-Converter (stand-in): turned away a client that the system names no owner for; nothing was done "
              "for it\n")
        << summary(result);
}

// Makes `socket` deaf: every segment that comes to it is dropped, since no loopback segment arrives
// with the largest time to live.
bool make_deaf(int socket) {
    const int largest = 255;
    return setsockopt(socket, IPPROTO_IP, IP_MINTTL, &largest, sizeof largest) == 0;
}

// The child for another user's program that sends the converter a request from the client port
// and then leaves the connection without a word: deaf, it never hears the converter's
// acknowledgement, and gives up after its user time-out without sending a reset or an end. Makes
// `gone` once its socket has closed so; the converter's end of the connection stays open.
[[noreturn]] void send_and_vanish_silently(const std::string& request, const std::string& gone, int pipe) {
    become_another_user(pipe);
    report(pipe, "L", 1);
    alarm(120);
    const int client = connect_from_the_client_port();
    const int at_once = 1;
    if (client < 0 || !make_deaf(client) ||
        setsockopt(client, IPPROTO_TCP, TCP_USER_TIMEOUT, &at_once, sizeof at_once) != 0) {
        report_failure(pipe, "Sno deaf socket with a user time-out here");
        _exit(0);
    }
    if (write(client, request.data(), request.size()) < 0) _exit(1);
    tcp_info state{};
    socklen_t size = sizeof state;
    const timespec pause{0, 1000000};
    while (getsockopt(client, IPPROTO_TCP, TCP_INFO, &state, &size) == 0 && state.tcpi_state != TCP_CLOSE)
        nanosleep(&pause, nullptr);
    make_file(gone.c_str());
    for (;;) ::pause();
}

// The child for a run of the converter's own user that asks for a connection from the same client
// port once the client before it there has gone: the converter's end of that earlier connection
// still holds the ends, so the run's request is never answered (deaf, it does not hear why), and
// its socket stays at those ends, still asking. Then lets the converter ask (makes `held`).
[[noreturn]] void ask_from_the_same_ends(const std::string& gone, const std::string& held, int pipe) {
    report(pipe, "L", 1);
    alarm(120);
    wait_for_file(gone.c_str());
    const sockaddr_in converter = converters_port();
    sockaddr_in from = converters_port();
    from.sin_port = htons(client_port);
    const int yes = 1;
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (client < 0 || !make_deaf(client) || setsockopt(client, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(client, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (connect(client, reinterpret_cast<const sockaddr*>(&converter), sizeof converter) != 0 &&
         errno != EINPROGRESS)) {
        report_failure(pipe, "asking from the client port");
        _exit(0);
    }
    make_file(held.c_str());
    for (;;) ::pause();
}

// Another user's program sends its request and leaves the connection without a reset or an end,
// and a run of the converter's own user asks for a connection from the very same ends before the
// converter looks at who the client is: what is listed at those ends is that run's socket, still
// asking, while the converter's end of the silent one is still open. Nothing of its request is done.
TEST_F(another_users_program, a_client_gone_silently_lends_its_ends_to_no_run) {
    box.install();
    box.hand_over_to(another_user);
    const std::string held = (box.directory() / "question-may-be-asked").string();
    const std::string gone = (box.directory() / "client-gone").string();
    foreign_listener intruder([&](int pipe, int) { send_and_vanish_silently("@VEK@stolen", gone, pipe); });
    if (!intruder.listening() && intruder.failure().rfind("S", 0) == 0) GTEST_SKIP() << intruder.failure().substr(1);
    ASSERT_TRUE(intruder.listening()) << intruder.failure();
    foreign_listener run([&](int pipe, int) { ask_from_the_same_ends(gone, held, pipe); });
    ASSERT_TRUE(run.listening()) << run.failure();
    auto environment = box.preloading_faults("VEK_PRELOAD_HOLD_SOCKET_DIAG", held);
    environment.emplace_back("VEK_STANDIN_RECORD", box.request_record_path().string());
    const auto result = box.run_standin("accept-timeout 2000\naccept\ncomplete\nreset\n", environment);
    ASSERT_TRUE(fs::exists(held)) << "the run never asked from the same ends\n" << summary(result);
    EXPECT_EQ(box.recorded_request(), std::nullopt) << summary(result);
    ASSERT_FALSE(result.err.lines().empty()) << summary(result);
    EXPECT_EQ(result.err.lines().front().text,
              "VEK-Converter (stand-in): turned away a client that the system names no owner for; nothing was done "
              "for it")
        << summary(result);
}

// Clients of another user turned away one after another: the line for their kind once, then one
// line with how many there were in all, and the run's own client is served.
TEST_F(another_users_program, clients_turned_away_are_told_of_once_and_counted_in_all) {
    const std::string go_on = (box.directory() / "run-may-connect").string();
    const auto cli = box.install();
    box.write_file("in.txt", "a\n");
    box.hand_over_to(another_user);
    foreign_listener intruder([&](int pipe, int) { reach_the_converter_first_again_and_again(2, go_on, pipe); });
    if (!intruder.listening() && intruder.failure().rfind("S", 0) == 0) GTEST_SKIP() << intruder.failure().substr(1);
    ASSERT_TRUE(intruder.listening()) << intruder.failure();
    cli_run_options options;
    options.environment = box.preloading_faults("VEK_PRELOAD_HOLD_CONNECT", go_on);
    const auto result = box.run(cli, {"in.txt", "out.txt"}, options);
    EXPECT_TRUE(
        has_outcome(result, {"Converting in.txt to out.txt (LF)\nWrote 1 lines to out.txt\n",
                             "VEK-Converter (stand-in): turned away a client of another user; nothing was done for it\n"
                             "VEK-Converter (stand-in): turned away 2 clients in all; nothing was done for them\n",
                             0}));
    EXPECT_EQ(printable(intruder.reported()), printable("|reset|reset"));
}

struct intrusion_case {
    std::string name;
    friend void PrintTo(const intrusion_case& row, std::ostream* os) { *os << row.name; }
    std::optional<std::uint32_t> victim;  // the user who runs the CLI; none: root
    // Asks for the victim's private file to be copied where the other user can read it; otherwise
    // for the other user's text to be written into the victim's private directory.
    bool reads_a_private_file;
};

class request_of_a_program_gone_at_once : public e2e_table_test<intrusion_case> {};

// Another user's program sends the user's converter a request and closes its socket at once, so
// that the system names no owner for it by the time the converter looks: it is turned away all the
// same, nothing of it is done, and the user's own run still converts.
TEST_P(request_of_a_program_gone_at_once, is_not_served_and_the_run_converts) {
    if (windows_target()) GTEST_SKIP() << "Wine does not tell who holds a connection";
    const auto& row = GetParam();
    for (const auto user : {std::optional<std::uint32_t>(another_user), row.victim}) {
        if (!user) continue;
        const std::string why = box.cannot_hand_over_to(*user);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const fs::path dir = box.directory();
    const auto cli = box.install();
    box.write_file("in.txt", "a\n");
    if (row.victim) box.hand_over_to(*row.victim);
    const std::uint32_t victim = row.victim.value_or(0);
    // The victim's private directory and file; a directory that everyone can write to.
    fs::permissions(dir, static_cast<fs::perms>(0755), fs::perm_options::replace);
    fs::create_directory(dir / "private");
    box.write_file("private/secret.txt", "secret\n");
    fs::create_directory(dir / "shared");
    box.write_file("shared/neighbour.txt", "planted\n");
    for (const auto& [path, owner, mode] :
         {std::tuple{dir / "private", victim, 0700}, std::tuple{dir / "private/secret.txt", victim, 0600},
          std::tuple{dir / "shared", victim, 01777}, std::tuple{dir / "shared/neighbour.txt", another_user, 0644}}) {
        ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
        fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
    }
    const std::string request = row.reads_a_private_file ? "@VEK@" + (dir / "private/secret.txt").string() + "|||" +
                                                               (dir / "shared/stolen.txt").string() + "|||lf"
                                                         : "@VEK@" + (dir / "shared/neighbour.txt").string() + "|||" +
                                                               (dir / "private/planted.txt").string() + "|||lf";
    const std::string go_on = (dir / "shared/run-may-connect").string();
    foreign_listener intruder([&](int pipe, int) { reach_the_converter_first(request, true, go_on, pipe); });
    if (!intruder.listening() && intruder.failure().rfind("S", 0) == 0) GTEST_SKIP() << intruder.failure().substr(1);
    ASSERT_TRUE(intruder.listening()) << intruder.failure();
    cli_run_options options;
    options.user = row.victim;
    options.environment = box.preloading_faults("VEK_PRELOAD_HOLD_CONNECT", go_on);
    const auto result = box.run(cli, {"in.txt", "out.txt"}, options);
    // Turned away whether it was still there when the converter looked or gone already.
    const std::string turned_away = "VEK-Converter (stand-in): turned away a client ";
    EXPECT_EQ(result.err.bytes().rfind(turned_away, 0), 0u) << summary(result);
    EXPECT_EQ(std::count(result.err.bytes().begin(), result.err.bytes().end(), '\n'), 1) << summary(result);
    EXPECT_EQ(printable(result.out.bytes()),
              printable("Converting in.txt to out.txt (LF)\nWrote 1 lines to out.txt\n"));
    EXPECT_EQ(result.exit_status, std::optional<int>(0)) << summary(result);
    EXPECT_EQ(box.read_file("out.txt"), std::optional<std::string>("a\n"));
    EXPECT_FALSE(fs::exists(dir / "shared/stolen.txt")) << "the victim's file was copied for the other user";
    EXPECT_FALSE(fs::exists(dir / "private/planted.txt")) << "the other user's text was written for it";
    EXPECT_EQ(printable(intruder.reported()), printable(""));
}

INSTANTIATE_TEST_SUITE_P(rows, request_of_a_program_gone_at_once,
                         testing::Values(intrusion_case{"root_private_file_read", std::nullopt, true},
                                         intrusion_case{"root_private_directory_written", std::nullopt, false},
                                         intrusion_case{"ordinary_users_private_file_read", ordinary_user, true},
                                         intrusion_case{"ordinary_users_private_directory_written", ordinary_user,
                                                        false}),
                         row_name{});

}  // namespace
}  // namespace vek_e2e
