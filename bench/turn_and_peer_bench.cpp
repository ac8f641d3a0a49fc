// What a run that does not wait pays for taking the port's turn and for reading the port: who holds
// the converter's end of the connection, and whether the converter still listens at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <future>
#include <string>

#include "port_sharing/owner_rules.hpp"
#include "port_sharing/port_view.hpp"
#include "port_sharing/port_turn.hpp"
#include "port_sharing/turn_release.hpp"

namespace {

using boost::asio::ip::tcp;

// A name of the benchmark's own: it never meets a real run's turn, and costs the same.
const std::string turn_name = "vek-bench-turn-" + std::to_string(getpid());

// The run's own steps: the name bound and listened on, and given up again.
void take_and_give_up_the_turn(benchmark::State& state) {
    for (auto _ : state) {
        vek::PortTurn turn(turn_name);
        benchmark::DoNotOptimize(turn.try_take());
    }
}
BENCHMARK(take_and_give_up_the_turn)->Unit(benchmark::kMicrosecond);

// A listener of this process on loopback and a connection to it, accepted or not yet.
struct Loopback {
    boost::asio::io_context io;
    tcp::acceptor listener{io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
    tcp::socket connection{io};
    tcp::socket accepted{io};
    explicit Loopback(bool accept) {
        connection.connect(listener.local_endpoint());
        if (accept) accepted = listener.accept();
    }
};

// Made just before each connection attempt: the listeners that could take the connection. A
// listener of the user's own that listens at this look, and one of another user's that takes its
// place, takes the connection and is gone with it before the run asks who took it, is the one thing
// the check cannot see: this time is about as wide as that window.
void list_the_listeners_before_connecting(benchmark::State& state) {
    const Loopback loopback(true);
    const tcp::endpoint where = loopback.listener.local_endpoint();
    for (auto _ : state) benchmark::DoNotOptimize(vek::look_at_listeners(vek::system_sockets(), where));
}
BENCHMARK(list_the_listeners_before_connecting)->Unit(benchmark::kMicrosecond);

// Asked once a run is connected: every fact the rules decide from, and the decision. An accepted
// connection's end is listed with its owner; one the converter has not accepted yet has none.
void ask_who_holds_the_port(benchmark::State& state) {
    Loopback loopback(state.range(0) != 0);
    const tcp::endpoint where = loopback.listener.local_endpoint();
    const vek::CoveringListeners seen = vek::look_at_listeners(vek::system_sockets(), where);
    for (auto _ : state)
        benchmark::DoNotOptimize(vek::decide(vek::gather_connection_facts(loopback.connection, where, seen)));
}
BENCHMARK(ask_who_holds_the_port)->ArgName("accepted")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One look at the port at the end of a run, here while this user's listener is on it.
void look_whether_the_port_is_listened_on(benchmark::State& state) {
    const Loopback loopback(true);
    const tcp::endpoint where = loopback.listener.local_endpoint();
    for (auto _ : state) benchmark::DoNotOptimize(vek::this_users_listener_at(vek::system_sockets(), where));
}
BENCHMARK(look_whether_the_port_is_listened_on)->Unit(benchmark::kMicrosecond);

// The whole end of a run whose converter's command runs on without listening: a port that nothing
// listens on (one this process had and gave up), and a command that does not end.
void end_of_a_run_whose_converter_runs_on(benchmark::State& state) {
    tcp::endpoint nobody_listens;
    {
        const Loopback given_up(true);
        nobody_listens = given_up.listener.local_endpoint();
    }
    std::promise<void> never;
    const std::future<void> command = never.get_future();
    for (auto _ : state) {
        vek::wait_while_converter_holds_port(
            [&](std::chrono::milliseconds limit) { return command.wait_for(limit) == std::future_status::ready; },
            [&] { return vek::this_users_listener_at(vek::system_sockets(), nobody_listens); });
    }
}
BENCHMARK(end_of_a_run_whose_converter_runs_on)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
